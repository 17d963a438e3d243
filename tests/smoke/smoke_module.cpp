// Offers one function marked for export and one left unmarked.
extern "C" __attribute__((visibility("default"))) int qiro_smoke_answer() { return 42; }
extern "C" int qiro_smoke_hidden() { return 1; }

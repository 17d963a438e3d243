// A module without a table setter.
extern "C" __attribute__((visibility("default"))) int tmod_Answer() { return 7; }

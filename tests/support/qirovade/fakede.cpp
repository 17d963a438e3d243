// Stand-in dictionary engine module.  Behaviour comes from the script file
// named by QIRODE_SCRIPT, one directive a line:
//   check PATH OK KIND      answer of the checks 513/538 for an old file (default: passes, kind 1)
//   title PATH TEXT         title of a file (UTF-8); command 5 fails for a file without one
//   rights PATH TEXT        rights notice of a file; command 70 fails without one
//   steps N                 conversion steps of command 541 (default 1)
//   failconvert PATH        command 541 fails at its first step for that old file
//   handles H1 H2           handles handed out by the first conversion step
//   noinstance              QRDE_Construct gives no instance
//   noinit                  command 1 fails
//   swap PATH TARGET        PATH is replaced by a link to TARGET just before the module
//                           opens a file of PATH's name (a user who wins the race
//                           between the host's check and the module's open)
//   plant TEXT UID FROM TO  when the module reads a file whose first line is TEXT,
//                           a process of user and group UID (no other groups)
//                           renames FROM to TO: a user's process acting while
//                           the host runs; logged as "plant FROM -> TO ok|failed"
//   hold FILE TEXT          when the module reads a file whose first line is TEXT
//                           (the rest of the line), it makes FILE and waits until
//                           FILE is gone (30 s at most): the host is held there
//                           while a test acts on it; logged as "hold FILE released"
// A PATH of the form =TEXT names every file whose first line is TEXT.
// QIRODE_HANG=CALL in the environment makes the first such call never return:
// load (the module's loading), construct, init, title, rights, check, convert,
// close or destruct; logged as "hang CALL" first. CALL=TEXT (title, rights,
// check, convert) hangs only on a file whose first line is TEXT.
// QIRODE_HANG=endless makes every conversion step return without the
// conversion ever ending (a step each 5 ms).
// Every call is logged, one line each, to the file named by QIRODE_LOG. Like
// the engine, the module opens each file it is asked about (following links,
// waiting on a FIFO) and reads its first line; each read is logged to the file
// named by QIRODE_READS as "PATH: LINE".
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmcnf.h"
#include "cmsht.h"
#include "dicpac.h"
#include "nsio.h"

namespace {

struct Script {
  std::map<std::string, std::pair<int, uint32_t>> checks;
  std::map<std::string, std::string> titles, rights;
  std::map<std::string, bool> failConvert;
  std::map<std::string, std::string> swaps;
  struct Plant {
    std::string text;
    unsigned uid;
    std::string from, to;
    mutable bool done = false;  // once per run of the module
  };
  std::vector<Plant> plants;
  struct Hold {
    std::string file, text;
    mutable bool done = false;  // once per run of the module
  };
  std::vector<Hold> holds;
  int steps = 1;
  uint32_t h1 = 7, h2 = 9;
  bool noInstance = false, noInit = false;
};

Script LoadScript() {
  Script s;
  const char* path = getenv("QIRODE_SCRIPT");
  if (!path) return s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string cmd, arg;
    ls >> cmd;
    if (cmd == "check") {
      int ok;
      uint32_t kind;
      ls >> arg >> ok >> kind;
      s.checks[arg] = {ok, kind};
    } else if (cmd == "title" || cmd == "rights") {
      ls >> arg;
      std::string text;
      std::getline(ls, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      (cmd == "title" ? s.titles : s.rights)[arg] = text;
    } else if (cmd == "steps") {
      ls >> s.steps;
    } else if (cmd == "failconvert") {
      ls >> arg;
      s.failConvert[arg] = true;
    } else if (cmd == "handles") {
      ls >> s.h1 >> s.h2;
    } else if (cmd == "swap") {
      std::string target;
      ls >> arg >> target;
      s.swaps[arg] = target;
    } else if (cmd == "plant") {
      Script::Plant p;
      ls >> p.text >> p.uid >> p.from >> p.to;
      s.plants.push_back(p);
    } else if (cmd == "hold") {
      Script::Hold h;
      ls >> h.file;
      std::getline(ls, h.text);
      if (!h.text.empty() && h.text[0] == ' ') h.text.erase(0, 1);
      s.holds.push_back(h);
    } else if (cmd == "noinstance") {
      s.noInstance = true;
    } else if (cmd == "noinit") {
      s.noInit = true;
    }
  }
  return s;
}

void Log(const char* format, ...) {
  const char* path = getenv("QIRODE_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

void LogTo(const char* env, const std::string& line) {
  const char* path = getenv(env);
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

const char* NamePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Opens a file as the engine would and gives its first line ("" when it cannot be read).
std::string FirstLine(const Script& s, const std::string& path) {
  for (const auto& [victim, target] : s.swaps) {
    struct stat st;
    if (strcmp(NamePart(victim), NamePart(path)) != 0) continue;
    if (lstat(victim.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
    std::string tmp = victim + ".swap";
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) == 0) rename(tmp.c_str(), victim.c_str());
  }
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::string line;
  char c;
  while (line.size() < 256 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  LogTo("QIRODE_READS", path + ": " + line);
  for (const Script::Plant& p : s.plants) {
    if (p.text != line || p.done) continue;
    p.done = true;
    const pid_t pid = fork();
    if (pid == 0) {
      const bool ok = setgroups(0, nullptr) == 0 && setgid(p.uid) == 0 && setuid(p.uid) == 0 &&
                      rename(p.from.c_str(), p.to.c_str()) == 0;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    const bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    LogTo("QIRODE_LOG", "plant " + p.from + " -> " + p.to + (ok ? " ok" : " failed"));
  }
  for (const Script::Hold& h : s.holds) {
    if (h.text != line || h.done) continue;
    h.done = true;
    close(open(h.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    for (int i = 0; i < 3000 && access(h.file.c_str(), F_OK) == 0; ++i) usleep(10000);
    LogTo("QIRODE_LOG", "hold " + h.file + " released");
  }
  return line;
}

// The scripted entry for a file: by its path, else by its first line.
template <typename T>
const T* Find(const Script& s, const std::map<std::string, T>& table, const std::string& path) {
  auto it = table.find(path);
  if (it == table.end()) it = table.find("=" + FirstLine(s, path));
  return it == table.end() ? nullptr : &it->second;
}

// UTF-8 to UTF-16 for the scripted texts (the Basic Multilingual Plane).
void ToUtf16(const std::string& s, char16_t* out, size_t units) {
  size_t n = 0;
  for (size_t i = 0; i < s.size() && n + 1 < units;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
      i += 2;
    } else {
      cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      i += 3;
    }
    out[n++] = static_cast<char16_t>(cp);
  }
  out[n] = 0;
}

struct Instance {
  int id;
  Script script;
  int stepsDone = 0;
};

int g_nextId = 1;

// Whether QIRODE_HANG names the call (for the file at path, when it names a first line).
bool HangsAt(const char* call, const char* path = nullptr) {
  const char* hang = getenv("QIRODE_HANG");
  const size_t n = strlen(call);
  if (!hang || strncmp(hang, call, n) != 0) return false;
  if (!hang[n]) return true;
  if (hang[n] != '=' || !path) return false;
  std::ifstream in(path);
  std::string line;
  return std::getline(in, line) && line == hang + n + 1;
}

// The first call of that name never returns.
void MaybeHang(const char* call, const char* path = nullptr) {
  static bool hung = false;
  if (hung || !HangsAt(call, path)) return;
  hung = true;
  Log("hang %s", call);
  for (;;) pause();
}

__attribute__((constructor)) void OnLoad() { MaybeHang("load"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* QRDE_Construct(NSIO_MNG* nsio, NSIO_FLAG kind) {
  MaybeHang("construct");
  Script s = LoadScript();
  // The host's table reaches the module: its configuration is read through it.
  const char* engines = "(no table)";
  if (cmsht_Tablep && cmsht_Tablep->slot[CMSHT_CMCNF_GETSTRING]) {
    auto get = reinterpret_cast<int (*)(CMCNF_CONF*, const char*, const char*, const char*,
                                        const char**)>(cmsht_Tablep->slot[CMSHT_CMCNF_GETSTRING]);
    get(static_cast<CMCNF_CONF*>(cmsht_Tablep->slot[CMSHT_CONF]), "ModulePath", "engines",
        "(none)", &engines);
  }
  int id = g_nextId++;
  Log("construct %d nsio=%s kind=%d engines=%s", id, nsio ? "set" : "null", kind, engines);
  if (s.noInstance) return nullptr;
  return new Instance{id, s};
}

__attribute__((visibility("default"))) int QRDE_Destruct(void* p) {
  auto* inst = static_cast<Instance*>(p);
  Log("destruct %d", inst->id);
  MaybeHang("destruct");
  delete inst;
  return 1;
}

__attribute__((visibility("default"))) int QRDE_CallDicCmn(void* p, uint32_t cmd, tagCMNPAC* pac) {
  auto* inst = static_cast<Instance*>(p);
  if (cmd == DICCMN_INIT) {
    Log("cmn %d 1 packet=%s", inst->id, pac ? "set" : "null");
    MaybeHang("init");
    return inst->script.noInit ? 0 : 1;
  }
  if (cmd == DICCMN_GETTITLE || cmd == DICCMN_GETRIGHTS) {
    std::string path = pac->path ? pac->path : "";
    Log("cmn %d %u %s", inst->id, cmd, path.c_str());
    MaybeHang(cmd == DICCMN_GETTITLE ? "title" : "rights", path.c_str());
    auto& table = cmd == DICCMN_GETTITLE ? inst->script.titles : inst->script.rights;
    const std::string* text = Find(inst->script, table, path);
    if (!text) {
      pac->error = 2;
      return 0;
    }
    ToUtf16(*text, static_cast<char16_t*>(pac->arg1), 65);
    return 1;
  }
  Log("cmn %d %u unexpected", inst->id, cmd);
  return 0;
}

__attribute__((visibility("default"))) int QRDE_CallDicUtl(void* p, uint32_t cmd, tagUTPAC* pac) {
  auto* inst = static_cast<Instance*>(p);
  tagDICSET* set = pac->dicSet;
  if (cmd == DICUTL_CHECK || cmd == DICUTL_CHECKUSER) {
    std::string path = set && set->name ? set->name : "";
    Log("utl %d %u %s set=%d mode=%x", inst->id, cmd, path.c_str(), set ? set->set : 0, pac->mode);
    MaybeHang("check", path.c_str());
    const auto* check = Find(inst->script, inst->script.checks, path);
    pac->flag20 = check ? check->first : 1;
    pac->kind = check ? check->second : 1;
    return 1;
  }
  if (cmd == DICUTL_CONVERT) {
    std::string old = set->name ? set->name : "";
    const char* out = static_cast<const char*>(pac->buf80);
    std::string title;
    for (const char* t = static_cast<const char*>(pac->buf84); t && *t; ++t) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*t));
      title += hex;
    }
    Log("utl %d 541 %s -> %s user=%d kind=%u h1=%u h2=%u next=%u title=%s", inst->id, old.c_str(),
        out, pac->flag20, pac->kind, set->handle, pac->mode, pac->value48, title.c_str());
    MaybeHang("convert", old.c_str());
    ++inst->stepsDone;
    if (inst->stepsDone == 1) {
      std::string source = FirstLine(inst->script, old);
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        std::string body = "converted " + source + "\n";
        ssize_t w = write(fd, body.data(), body.size());
        (void)w;
        close(fd);
      }
      if (inst->script.failConvert.count(old) || inst->script.failConvert.count("=" + source)) {
        inst->stepsDone = 0;
        pac->error = 5;
        return 0;
      }
      set->handle = inst->script.h1;
      pac->mode = inst->script.h2;
    }
    if (HangsAt("endless")) {
      usleep(5000);
    } else if (inst->stepsDone >= inst->script.steps) {
      pac->result = 1;
      inst->stepsDone = 0;
    }
    return 1;
  }
  if (cmd == DICUTL_CLOSE) {
    Log("utl %d 515 handle=%u", inst->id, set ? set->handle : 0xFFFFFFFFu);
    MaybeHang("close");
    return 1;
  }
  Log("utl %d %u unexpected", inst->id, cmd);
  return 0;
}

#ifndef FAKEDE_NO_ANL
__attribute__((visibility("default"))) int QRDE_CallDicAnl(void* p, uint32_t cmd, tagANLPAC*) {
  Log("anl %d %u", static_cast<Instance*>(p)->id, cmd);
  return 0;
}
#endif

}  // extern "C"

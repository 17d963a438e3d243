// Fixed places of the migration tool.
#pragma once

namespace QIROVA_CVCMN {

inline constexpr char kLockFile[] = "/tmp/qirovacvttool";
inline constexpr char kWorkTemplate[] = "/tmp/qirovacvtXXXXXX";
inline constexpr char kWorkPrefix[] = "qirovacvt";  // the name of kWorkTemplate before its XXXXXX
inline constexpr char kOriginalDir[] = "/usr/share/iiim/le/qirova/original/";
inline constexpr char kOriginalAen[] = "qirova.aen";
inline constexpr char kOriginalSty[] = "qiro17.sty";
inline constexpr char kSysDicDir[] = "/usr/share/iiim/le/qirova/systemdic/";
inline constexpr char kCvtToolDir[] = "/usr/share/iiim/le/qirova/cvttool";
inline constexpr char kTemplateDic[] = "qiro12u.dic";
// Names the run makes for itself: a directory beside a target directory for
// a dictionary and its conversion, and a file not yet renamed to its name.
inline constexpr char kStagePrefix[] = ".cvtdic";
inline constexpr char kNewFilePrefix[] = ".cvtnew";
inline constexpr char kStagingRoot[] = "/var/lib/iiim/le/qirova/cvttool";
inline constexpr char kOldUsersDir[] = "/var/locale/ja/qiroserver/users/";
inline constexpr char kQiro8Dir[] = ".qiro8";
inline constexpr char kQiro8UsersDir[] = "/.iiim/le/qirova/users/";
inline constexpr char kQiro8Staging[] = "/.new_cvttool";
inline constexpr char kMigsProgram[] = "/usr/bin/qiro12migs";
inline constexpr char kMigdProgram[] = "/usr/bin/qiro12migd";
inline constexpr char kDefaultEngineDir[] = "/usr/lib/iiim/le/qirova/lib/server/";
inline constexpr char kEngineModule[] = "qirovade.so";

}  // namespace QIROVA_CVCMN

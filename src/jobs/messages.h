// Every text the jobs show to a user.
#pragma once

namespace rv2k::msg {

inline constexpr const char* ARCHIVE_ERROR = "文件错误，请重新选择！";
inline constexpr const char* ENTRY_DUMP_ERROR = "解析第二次文件错误";
inline constexpr const char* PROGRESS_LABEL = "解析进度:";  // "%s %d/49"
inline constexpr const char* EXPORT_DONE = "解析完成！快去看看吧！";
inline constexpr const char* GAME_DIR_ERROR = "游戏目录没有填写或者错误！";
inline constexpr const char* NO_RECORD_ERROR = "错误：请重新解析一遍！";
inline constexpr const char* IMPORT_DONE = "添加完成！";
// Reported with the path and the system's reason on the lines after them.
inline constexpr const char* WRITE_ERROR = "无法写入文件：";
inline constexpr const char* FOLDER_ERROR = "无法创建文件夹：";
inline constexpr const char* WAITING = "Wainting ...";

}  // namespace rv2k::msg

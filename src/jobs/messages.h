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
// The two number boxes, as the dialog labels them; an empty box is "请填写" + name + "！".
inline constexpr const char* DIR_ID_NAME = "解压后目录的ID";
inline constexpr const char* FILE_ID_NAME = "解压后文件的ID";
// The import, before it writes.
inline constexpr const char* IMPORT_BUSY = "另一个导入正在写入这个游戏目录，请等它结束后再试：";
inline constexpr const char* FOREIGN_WORK_TREE =
    "工作目录里的文件不是从这个游戏存档导出的（来自另一个游戏，或存档已经更新）。请先重新导出资源，再导入：";
inline constexpr const char* PICTURE_QUESTION = "游戏无法按原样显示这张图片：";
inline constexpr const char* PICTURE_QUESTION_END = "仍然导入吗？";
inline constexpr const char* IMPORT_CANCELLED = "导入已取消，没有写入任何文件";
inline constexpr const char* SAME_FILE = "不能写入这个文件：它就是游戏存档或要导入的图片（同一个文件）：";
inline constexpr const char* PICTURE_CHANGED =
    "图片在检查之后又被改动了，没有导入（原有的文件都没有改动），请重新导入：";
inline constexpr const char* OUT_OF_MEMORY = "内存不足，导入没有完成，没有改动任何文件：";
// The drive the work tree lies on is missing (Windows): NO_DRIVE + "D:" + NO_DRIVE_END + folder.
inline constexpr const char* NO_DRIVE = "没有 ";
inline constexpr const char* NO_DRIVE_END =
    " 盘。RV2K 的工作目录和临时文件放在这个盘上，请接上或映射这个盘再试"
    "（也可以用环境变量 RV2K_DRIVE_D 指定一个文件夹代替它）：";
inline constexpr const char* WAITING = "Wainting ...";

}  // namespace rv2k::msg

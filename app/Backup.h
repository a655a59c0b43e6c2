// Backup: the monthly copy of the database file and its restore.
//
// Backup: folder + "BackDB\gz" + yyyymm + ".udb", one per calendar month (a
// later backup of the month replaces the earlier).  The file is copied
// while the program stays connected, but never torn: an exclusive
// connection copies through the engine; a shared one first takes the write
// lock of every payroll table and the header lock, so no other running
// copy can change the file until the copy is complete.
//
// Restore: the chosen file replaces folder + "gz.udb", then the program
// must be started again.  The chosen file is copied beside the live one
// and opened there as a payroll database first (master key, tables, every
// record through every index); it is refused while another running copy
// has the database open (an exclusive connection is tried first).  A
// refusal leaves the live database as it was and the program working.
// App layer: the engine, platform/core files, message boxes.
#pragma once

#include <functional>

#include "platform/core/AnsiString.h"
#include "platform/core/DateTime.h"

class TUdbDataBase;
class TComponent;
class TForm;

namespace payroll {
inline constexpr const char* kBackupDone = "备份完成!";
inline constexpr const char* kBackupFailed = "备份失败";
inline constexpr const char* kRestoreNoFile = "没有此文件!";
inline constexpr const char* kRestoreFailed = "数据恢复失败!";
inline constexpr const char* kRestoreDone = "数据恢复成功!";
inline constexpr const char* kRestartPlease = "请重新启动本程序...";
inline constexpr const char* kBackupFilter = "工资管理系统专用数据库文件(*.udb)|*.udb";
// Why a restore was refused (after kRestoreFailed), and that the data in
// use stays as it was.
inline constexpr const char* kRestoreNotPayrollFile = "\r所选文件不是本系统的数据库文件（或已损坏），不能用来恢复。";
inline constexpr const char* kRestoreMissingTable = "\r所选数据库不是本系统的工资数据库，缺少：";
inline constexpr const char* kRestoreDamaged = "\r所选备份文件已损坏，不能用来恢复";
inline constexpr const char* kRestoreCopyFailed = "\r备份文件无法复制到程序目录，请检查磁盘空间和权限。";
inline constexpr const char* kRestoreInUse =
    "\r数据库正被另一个正在运行的工资软件使用，请先关闭其他电脑或窗口中的本程序，再进行恢复。";
inline constexpr const char* kRestoreKeptCurrent = "\r现有数据没有改变，可以继续使用。";

AnsiString BackupFileName(const AnsiString& folder, TDateTime today);
// Removes what copies to target killed half-way left: target + "." + six
// characters.  Other files of the folder stay.
void RemoveStaleBackupTemporaries(const AnsiString& target);
// Copies db's file to BackupFileName and tells the operator; true on success.
bool BackupDatabase(TUdbDataBase& db, const AnsiString& folder, TDateTime today);
// Empty when folder + fileName opens as a payroll database: the master
// key, every table of the application (gzk and bm with F01..F99), every
// record read through every index with the same count; else why not, for
// the operator.  The file is opened read-only.
AnsiString PayrollDatabaseFault(const AnsiString& folder, const AnsiString& fileName);
// Asks for a backup file (the dialog service's open dialog) and restores
// it over folder + "gz.udb".  The file is copied beside the live one and
// checked (PayrollDatabaseFault) before db is disconnected; then the live
// file is replaced unless another running copy has it open.  terminate()
// runs after the closing message when the live file was replaced.  On any
// refusal the operator is told why, the live file is untouched and db is
// connected again with the datasets that were open reopened.  True when
// the file was replaced.
bool RestoreDatabase(TUdbDataBase& db, const AnsiString& folder, const std::function<void()>& terminate);
// Puts the buttons "数据备份", "数据恢复" and "关闭" (BtnBack, BtnRestore,
// BtnClose) on the backup dialog, once; they work on the data module's
// database in the program's folder.
void InstallBackupButtons(TForm* dialog);
}  // namespace payroll

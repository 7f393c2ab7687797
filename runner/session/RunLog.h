#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct RunState;
class LogView;

// The run log: one text file per run beside the program, in the Windows-1252 code page,
// lines ended by CR LF, opened and closed for every line. Never fails towards its caller.
class RunLog {
public:
    RunLog(RunState& state, LogView* view);

    // "Log" + ddMMyy-hhmmss + ".txt" in programDir (which ends with a separator).
    static QString makeFileName(const QString& programDir, const QDateTime& created);
    // Current time as "hh:mm:ss".
    static QString timeStamp();

    // EnsureLogFile: creates the empty file unless silent or already there.
    void ensureLogFile();
    // WriteLog: with window, the line also goes to the window's log view (silent too);
    // unless silent, it is appended to the file, which must exist already.
    void write(const QString& text, bool window = false);
    // write() with the time stamp glued in front of the text.
    void writeStamped(const QString& text, bool window = false);

    void setView(LogView* view) { m_view = view; }

private:
    RunState& m_state;
    LogView* m_view;
};

#pragma once

#include <QString>

// Where the run log's lines marked for the operator also go: the window's log view, the
// terminal's lines.
class LogView {
public:
    virtual ~LogView() = default;
    virtual void appendLogView(const QString& line) = 0;
};

#pragma once

#include "KitFinding.h"

#include <QString>

// Checks a whole kit folder the way the launcher and the runner will read it: each category's
// job files (plain and variant, in the launcher's order), every script they name, decrypted in
// memory with candidate 1 of the kit's sqlrunner.ini, and the scripts that INPUT commands run.
// Changes nothing in the folder: no log, no decrypted copy, no file deleted.
class KitCheck {
public:
    explicit KitCheck(const QString& kitDir);

    // Also tries each job's connection and database from here, as the runner would (the
    // password candidates of the kit's sqlrunner.ini), and says what the server answers.
    // Nothing is changed on the server: the connection is closed at once.
    void setTryConnections(bool on) { m_tryConnections = on; }

    // Runs with the kit folder as the current directory (as the launcher runs the runner) and
    // puts the previous one back.
    KitReport run();

private:
    QString m_kitDir;  // absolute, without a trailing separator
    bool m_tryConnections = false;
};

#pragma once

#include <QString>

struct RunState;

// LoadServerSettings: where the product's database server is, before the job overrides it.
// Built-in defaults, then section "Configuration" of
// <folder for installed programs>/belvo system/program/belvo.conf when that file exists, the
// folder's views tried in order (Windows: "ProgramFilesDir", then "ProgramFilesDir (x86)").
class ServerSettingsLoader {
public:
    explicit ServerSettingsLoader(RunState& state);

    // Sets ProgramFilesDir(s) and ServerSettings. Never fails: a missing or unreadable
    // file or key leaves that value's default.
    void loadServerSettings();

    static QString settingsFilePath(const QString& programFilesDir);

private:
    RunState& m_state;
};

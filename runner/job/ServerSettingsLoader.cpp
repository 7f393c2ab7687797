/*
 * Fills the state's server settings from the first program folder that holds the settings file.
 * The settings are reset first, so nothing from an earlier load survives, and with no such file
 * they keep the defaults of TConfigBelvo.
 */
#include "ServerSettingsLoader.h"

#include "IniFile.h"
#include "Platform.h"
#include "RunState.h"

#include <QFileInfo>

ServerSettingsLoader::ServerSettingsLoader(RunState& state)
    : m_state(state)
{
}

QString ServerSettingsLoader::settingsFilePath(const QString& programFilesDir)
{
    return Platform::productProgramPath(programFilesDir, Platform::serverSettingsFileName());
}

void ServerSettingsLoader::loadServerSettings()
{
    m_state.ServerSettings = TConfigBelvo{};
    m_state.ProgramFilesDirs = Platform::programFilesDirs();
    m_state.ProgramFilesDir = m_state.ProgramFilesDirs.value(0);

    // The product's folder under the first view that holds its settings file.
    QString path;
    for (const QString& dir : std::as_const(m_state.ProgramFilesDirs)) {
        if (QFileInfo(settingsFilePath(dir)).isFile()) {
            path = settingsFilePath(dir);
            break;
        }
    }
    if (path.isEmpty())
        return;

    IniFile ini;
    ini.load(path);
    const QString section = QStringLiteral("Configuration");
    m_state.ServerSettings.ServerAddress = ini.readString(section, QStringLiteral("IPServeur"), QStringLiteral("127.0.0.1"));
    m_state.ServerSettings.ServerPort = ini.readInteger(section, QStringLiteral("PortDonnee")).value_or(3050);
}

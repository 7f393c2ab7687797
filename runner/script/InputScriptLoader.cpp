#include "InputScriptLoader.h"

#include "ResolvePath.h"
#include "RunState.h"
#include "ScriptFileKind.h"
#include "Windows1252.h"

#include <QFile>

InputScriptLoader::InputScriptLoader(const RunState& state, QString programDir)
    : m_state(state)
    , m_programDir(std::move(programDir))
{
}

bool InputScriptLoader::load(const QByteArray& fileName, QByteArray& script, QString& error) const
{
    const QString name = Windows1252::decode(fileName);
    const QString path = resolvePath(m_programDir, name);
    if (path.isEmpty()) {
        error = QStringLiteral("INPUT file not found: %1").arg(name);
        return false;
    }
    if (ScriptFileKind::isEncrypted(path)) {
        error = QStringLiteral("INPUT of an encrypted script is not supported: %1").arg(name);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read INPUT file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    script = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read INPUT file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    script.replace("%CENTRE%", QByteArray::number(m_state.CentreId));
    return true;
}

/*
 * Turns the file name of an INPUT command into script text: the name is decoded, resolved with the
 * program directory, and the file read unless it is encrypted. Each way out that returns false
 * sets error first.
 */
#include "InputScriptLoader.h"

#include "ResolvePath.h"
#include "RunState.h"
#include "ScriptFileKind.h"
#include "ScriptText.h"
#include "Windows1252.h"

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
    // Read as a job's script is: an editor's byte-order mark is no SQL.
    QString reason;
    if (ScriptText::readFile(path, script, reason) != ScriptText::ReadResult::Read) {
        error = QStringLiteral("Cannot read INPUT file \"%1\": %2").arg(path, reason);
        return false;
    }
    // The text is not split into statements yet, so the mark is replaced wherever it stands,
    // inside strings and comments too.
    script.replace("%CENTRE%", QByteArray::number(m_state.CentreId));
    return true;
}

#include "VirtualDisplay.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

VirtualDisplay::VirtualDisplay()
{
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            m_error = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(QLatin1String(tool));
            return;
        }
    }
    // Xvfb picks a free display number itself and writes it on its standard output. A display
    // that does not then answer a client (it died, or another server took its socket) is left
    // for a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        if (start())
            return;
    }
    m_error = QStringLiteral("Xvfb did not start or its display did not answer");
}

bool VirtualDisplay::start()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    // The display ends with the test, also when the test is killed.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    while (m_server.state() != QProcess::NotRunning && !m_server.canReadLine())
        m_server.waitForReadyRead(30000);
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty())
        return false;
    m_name = QLatin1Char(':') + QString::fromLatin1(number);
    return m_server.state() == QProcess::Running && xdotool({QStringLiteral("getdisplaygeometry")});
}

void VirtualDisplay::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished();
    }
}

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::xdotool(const QStringList& arguments, QByteArray* output)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

QString VirtualDisplay::findWindow(const QString& resourceName)
{
    QByteArray found;
    for (int attempt = 0; attempt < 100 && found.trimmed().isEmpty(); ++attempt) {
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), resourceName},
                     &found))
            QTest::qWait(100);
    }
    return QString::fromLatin1(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

bool VirtualDisplay::click(const QString& window, int x, int y)
{
    // The pointer query after the click is a round trip: the server has handled the click by then.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("getmouselocation")});
}

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where a script stands: the number of the statement in the job's script, then, inside a script
// that an INPUT command runs, the number of the statement in that one, and so on. Numbers are
// 1-based; an empty position is the start of the script.
struct ScriptPosition {
    QList<int> path;

    bool isStart() const { return path.isEmpty(); }

    // Whether the statement at `at` lies at or before this position: a statement before it, this
    // one, a statement inside an INPUT this one lies in, or inside the INPUT this one is.
    bool covers(const QList<int>& at) const
    {
        if (path.isEmpty())
            return false;
        const qsizetype common = std::min(path.size(), at.size());
        for (qsizetype i = 0; i < common; ++i) {
            if (at[i] != path[i])
                return at[i] < path[i];
        }
        return true;
    }

    // "12", or "12.3" inside an INPUT run by statement 12.
    QString text() const
    {
        QStringList parts;
        for (const int number : path)
            parts << QString::number(number);
        return parts.join(QLatin1Char('.'));
    }

    // The position text() wrote; the start when the text is not one.
    static ScriptPosition fromText(const QString& text)
    {
        ScriptPosition position;
        for (const QString& part : text.split(QLatin1Char('.'))) {
            bool ok = false;
            const int number = part.toInt(&ok);
            if (!ok || number < 1)
                return {};
            position.path << number;
        }
        return position;
    }

    friend bool operator==(const ScriptPosition&, const ScriptPosition&) = default;
};

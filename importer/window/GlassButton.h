#pragma once

#include <QColor>
#include <QPushButton>

// The launcher's glass button: white caption on a coloured back, a shine over its upper half,
// a glow from below while the mouse is over it, a black inner and a white outer border.
// Like every control of the launcher it carries an integer Tag (the category's run mark).
class GlassButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlassButton(const QString& caption, QWidget* parent = nullptr);

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);
    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor& color);
    QColor shineColor() const { return m_shineColor; }
    void setShineColor(const QColor& color);
    QColor foreColor() const { return m_foreColor; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backColor{Qt::blue};
    QColor m_glowColor{141, 189, 255};
    QColor m_shineColor{Qt::white};
    QColor m_foreColor{Qt::white};
    int m_tag = 0;
};

#include "GlassButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Mixes a colour towards another; amount 0 keeps the first, 1 gives the second (QColor's
// components are floats).
QColor mixed(const QColor& from, const QColor& to, float amount)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount);
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

GlassButton::GlassButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void GlassButton::setBackColor(const QColor& color)
{
    m_backColor = color;
    update();
}

void GlassButton::setGlowColor(const QColor& color)
{
    m_glowColor = color;
    update();
}

void GlassButton::setShineColor(const QColor& color)
{
    m_shineColor = color;
    update();
}

void GlassButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool enabled = isEnabled();
    const bool hovered = enabled && underMouse();
    QColor back = enabled ? m_backColor : mixed(m_backColor, QColor(170, 170, 170), 0.75f);
    if (isDown())
        back = back.darker(118);

    const qreal radius = 4.0;
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF inner = outer.adjusted(1.0, 1.0, -1.0, -1.0);
    QPainterPath body;
    body.addRoundedRect(inner, radius - 1, radius - 1);

    // The back: a little lighter at the top than at the bottom.
    QLinearGradient fill(inner.topLeft(), inner.bottomLeft());
    fill.setColorAt(0.0, back.lighter(112));
    fill.setColorAt(0.5, back);
    fill.setColorAt(1.0, back.darker(112));
    painter.fillPath(body, fill);

    // The glow rises from the bottom edge while the mouse is over the button; screened over the
    // back it brightens it instead of muddying it.
    if (hovered) {
        const QPointF foot(inner.center().x(), inner.bottom());
        QRadialGradient glow(foot, inner.width() * 0.5);
        glow.setColorAt(0.0, withAlpha(m_glowColor, 200));
        glow.setColorAt(0.6, withAlpha(m_glowColor, 70));
        glow.setColorAt(1.0, withAlpha(m_glowColor, 0));
        QBrush flatGlow(glow);  // flattened into an ellipse along the bottom edge
        flatGlow.setTransform(QTransform().translate(foot.x(), foot.y()).scale(1.0, 0.5).translate(-foot.x(), -foot.y()));
        painter.save();
        painter.setClipPath(body);
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.fillRect(inner, flatGlow);
        painter.restore();
    }

    // The shine over the upper half.
    QPainterPath shine;
    const QRectF upper(inner.left(), inner.top(), inner.width(), inner.height() * 0.45);
    shine.addRoundedRect(upper, radius - 1, radius - 1);
    QLinearGradient gloss(upper.topLeft(), upper.bottomLeft());
    gloss.setColorAt(0.0, withAlpha(m_shineColor, enabled ? 150 : 100));
    gloss.setColorAt(1.0, withAlpha(m_shineColor, enabled ? 35 : 20));
    painter.fillPath(shine.intersected(body), gloss);

    // White outer border, black inner border.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(enabled ? QColor(Qt::white) : QColor(235, 235, 235), 1.0));
    painter.drawRoundedRect(outer, radius, radius);
    painter.setPen(QPen(enabled ? QColor(Qt::black) : QColor(120, 120, 120), 1.0));
    painter.drawRoundedRect(inner, radius - 1, radius - 1);

    // The caption, with a faint shadow so that white stays readable on the shine.
    painter.setFont(font());
    const QRectF textRect = inner.adjusted(2, 1, -2, -1);
    if (enabled) {
        painter.setPen(withAlpha(Qt::black, 110));
        painter.drawText(textRect.translated(0.0, 1.0), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    painter.setPen(enabled ? m_foreColor : QColor(245, 245, 245, 200));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    if (hasFocus() && enabled) {
        painter.setPen(QPen(withAlpha(Qt::white, 160), 1.0, Qt::DotLine));
        painter.drawRoundedRect(inner.adjusted(3, 3, -3, -3), radius - 2, radius - 2);
    }
}

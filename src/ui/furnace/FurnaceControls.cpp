#include "FurnaceControls.h"

#include "ui/furnace/Anchors.h"
#include "ui/furnace/FurnaceSegmentImage.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/SpeedButton.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <qdrawutil.h>

#include <utility>

namespace zel {

namespace {

using layout::ControlKind;
using layout::ControlRow;
using layout::FurnaceVariant;

// The rounded bar that links the segments to the temperature readout.
class RoundRectShape : public QWidget
{
public:
    RoundRectShape(QColor fill, QColor outline, QWidget* parent)
        : QWidget(parent), m_fill(fill), m_outline(outline)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_outline, 1));
        painter.setBrush(m_fill);
        // The platform rounds its corners by a quarter of the shorter side.
        const qreal radius = std::min(width(), height()) / 4.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    QColor m_fill;
    QColor m_outline;
};

// An editable field with the desktop's sunken two-pixel edge. On the black
// bar, white on black, the style's own frame would not show, and the field
// would read as a label.
class TextField : public QLineEdit
{
public:
    TextField(const QString& text, QWidget* parent) : QLineEdit(text, parent)
    {
        QPalette edge = palette();
        edge.setColor(QPalette::Dark, palette::clGray);
        edge.setColor(QPalette::Light, palette::clWhite);
        edge.setColor(QPalette::Shadow, palette::clBlack);
        edge.setColor(QPalette::Midlight, palette::clSilver);
        setPalette(edge);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLineEdit::paintEvent(event);
        // Over the style's frame, which has the same two-pixel width.
        QPainter painter(this);
        qDrawWinPanel(&painter, rect(), palette(), true);
    }
};

QString controlName(const char* pattern, const FurnaceVariant& variant)
{
    const QString name = QString::fromUtf8(pattern);
    if (name == u"{title}")
        return QString::fromUtf8(variant.names.title);
    if (name == u"{store}")
        return QString::fromUtf8(variant.names.storeButton);
    return name.contains(u"%1") ? name.arg(variant.furnaceNo) : name;
}

QFont fontOf(const layout::FontChoice& choice)
{
    QFont font = layoutFont(choice.face, choice.pixelHeight, choice.bold);
    if (choice.fixedPitch)
        font.setFixedPitch(true);
    return font;
}

// The substitute faces run wider than the raster faces the layout was drawn
// with; condense a font just enough that `text` fits `width`, so every text
// stays whole in its control of the layout's size.
QFont fittedFont(QFont font, const QString& text, int width)
{
    // The four pages repeat the same texts in the same fonts and rooms:
    // each is measured once (start-up comes before the window's first frame).
    static QHash<QString, QFont> fitted;
    const QString key = font.key() + u'\n' + QString::number(width) + u'\n' + text;
    if (const auto known = fitted.constFind(key); known != fitted.constEnd())
        return *known;
    // What the text takes: its advance, or its ink where that runs further.
    auto needed = [&text](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
    };
    const int natural = needed(font);
    if (natural > width && natural > 0) {
        // Hinting rounds each glyph's advance, so a text does not narrow in
        // proportion to the stretch: step on down until it fits.
        for (int stretch = std::max(50, width * 100 / natural); stretch >= 50; --stretch) {
            font.setStretch(stretch);
            if (needed(font) <= width)
                break;
        }
    }
    fitted.insert(key, font);
    return font;
}

} // namespace

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void fillWith(QWidget* widget, const QColor& colour)
{
    setColour(widget, QPalette::Window, colour);
    widget->setAutoFillBackground(true);
}

namespace {

QString rgb(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

QWidget* makeReadout(const ControlRow& control, QWidget* host)
{
    auto* edit = new QLineEdit(host);
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::NoFocus);
    // A soft sunken edge in place of the standard border.
    edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid; "
                                       "border-color: %3 %4 %4 %3; padding: 0px; }")
                            .arg(rgb(*control.textColour), rgb(*control.background),
                                 rgb(palette::clGray), rgb(palette::clSilver)));
    // Upper case whatever is written, as the field shows its text.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text)
            edit->setText(upper);
    });
    edit->setText(QString::fromUtf8(control.text));
    return edit;
}

QWidget* makeSpeedButton(const ControlRow& control, QWidget* host)
{
    auto* button = new SpeedButton(host);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(QString::fromUtf8(control.text));
    if (control.textColour)
        setColour(button, QPalette::ButtonText, *control.textColour);
    return button;
}

QWidget* makeLabel(const ControlRow& control, QWidget* host)
{
    auto* label = new QLabel(QString::fromUtf8(control.text), host);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (control.textColour)
        setColour(label, QPalette::WindowText, *control.textColour);
    return label;
}

QWidget* makeStaticText(const ControlRow& control, QWidget* host)
{
    auto* label = new QLabel(QString::fromUtf8(control.text), host);
    if (control.framed) {
        label->setAlignment(Qt::AlignCenter);
        // A one-pixel grey line of its own: the handlers recolour the
        // text, and a plain frame would follow the text colour.
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setLineWidth(1);
        setColour(label, QPalette::Dark, palette::clGray);
        setColour(label, QPalette::Light, palette::clGray);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    if (control.textColour)
        setColour(label, QPalette::WindowText, *control.textColour);
    if (control.background)
        fillWith(label, *control.background);
    return label;
}

QWidget* makePicture(const ControlRow&, QWidget* host)
{
    auto* picture = new QLabel(host);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap::fromImage(furnaceSegmentImage()));
    return picture;
}

QWidget* makeBevel(const ControlRow&, QWidget* host)
{
    auto* bevel = new QFrame(host);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Raised);
    bevel->setLineWidth(1);
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bevel;
}

QWidget* makeIntervalCombo(const ControlRow& control, QWidget* host)
{
    auto* combo = new IntervalComboBox(host);
    // Out of the tab chain, but a click must still give its field the
    // focus: without it nothing can be typed into the box.
    combo->setFocusPolicy(Qt::ClickFocus);
    combo->setCursor(Qt::PointingHandCursor);
    QPalette palette = combo->palette();
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(role, *control.textColour);
    for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
        palette.setColor(role, *control.background);
    combo->setPalette(palette);
    return combo;
}

QWidget* makeCheckBox(const ControlRow& control, QWidget* host)
{
    auto* box = new QCheckBox(QString::fromUtf8(control.text), host);
    if (control.textColour)
        setColour(box, QPalette::WindowText, *control.textColour);
    return box;
}

QWidget* makeTextField(const ControlRow& control, QWidget* host)
{
    auto* edit = new TextField(QString::fromUtf8(control.text), host);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, *control.textColour);
    palette.setColor(QPalette::Base, *control.background);
    edit->setPalette(palette);
    return edit;
}

QWidget* makeProgressBar(const ControlRow&, QWidget* host)
{
    auto* bar = new QProgressBar(host);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false); // a smooth fill without a percentage
    return bar;
}

QWidget* makeUpDown(const ControlRow&, QWidget* host)
{
    auto* arrows = new UpDownArrows(host);
    arrows->setRange(0, 1);
    arrows->setPosition(0);
    return arrows;
}

QWidget* makeRoundRect(const ControlRow& control, QWidget* host)
{
    return new RoundRectShape(*control.background, *control.textColour, host);
}

// Each kind of control and what makes it.
using ControlMaker = QWidget* (*)(const ControlRow&, QWidget*);
constexpr std::pair<ControlKind, ControlMaker> kMakers[] = {
    {ControlKind::Label, makeLabel},
    {ControlKind::Readout, makeReadout},
    {ControlKind::StaticText, makeStaticText},
    {ControlKind::Picture, makePicture},
    {ControlKind::Bevel, makeBevel},
    {ControlKind::RoundRect, makeRoundRect},
    {ControlKind::SpeedButton, makeSpeedButton},
    {ControlKind::IntervalCombo, makeIntervalCombo},
    {ControlKind::CheckBox, makeCheckBox},
    {ControlKind::TextField, makeTextField},
    {ControlKind::ProgressBar, makeProgressBar},
    {ControlKind::UpDown, makeUpDown}};

QWidget* makeControl(const ControlRow& control, QWidget* host)
{
    for (const auto& [kind, make] : kMakers) {
        if (kind == control.kind)
            return make(control, host);
    }
    return nullptr;
}

// The width a control leaves its text, or 0 where the text need not fit.
int textRoom(const ControlRow& control)
{
    const int width = control.geometry.width();
    switch (control.kind) {
    case ControlKind::Label:
    case ControlKind::StaticText:
        return width;
    case ControlKind::Readout:
        return width - 4; // bevel and the field's margins
    case ControlKind::IntervalCombo:
        return width - 30; // frame, drop-down button and the field's own margins
    case ControlKind::CheckBox:
        return width - 20; // the box and its spacing
    default:
        return 0;
    }
}

} // namespace

QWidget* buildControl(const ControlRow& control, const FurnaceVariant& variant, QWidget* host,
                      QSize hostDesignSize)
{
    QWidget* widget = makeControl(control, host);
    widget->setObjectName(controlName(control.name, variant));
    if (control.font) {
        QFont font = fontOf(*control.font);
        const QString text = QString::fromUtf8(control.text);
        if (const int room = textRoom(control); room > 0)
            font = fittedFont(font, text, room);
        widget->setFont(font);
        // The layout sized its labels to the raster faces' cells. Where the
        // substitute's line runs taller, the text sits on the label's bottom
        // edge: it keeps its descenders and gives up the empty room that the
        // substitute leaves above its capitals.
        if (control.kind == ControlKind::Label &&
            QFontMetrics(font).height() > control.geometry.height())
            static_cast<QLabel*>(widget)->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    if (control.kind == ControlKind::Readout || control.kind == ControlKind::StaticText ||
        control.kind == ControlKind::Label || control.kind == ControlKind::Picture)
        widget->setFixedSize(control.geometry.size());
    widget->setGeometry(control.geometry);
    setTag(widget, control.tag);
    if (control.anchors != (Qt::LeftEdge | Qt::TopEdge))
        anchorChild(widget, control.anchors, hostDesignSize);
    return widget;
}

} // namespace zel

#pragma once

#include "ui/look/Fonts.h"

#include <QColor>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace zel::layout {

// What a row of the page tables builds.
enum class ControlKind
{
    Label,         // transparent text
    Readout,       // read-only upper-case field with a soft bevel
    StaticText,    // text that may carry its own background and a frame
    Picture,       // the furnace segment, stretched to the control
    Bevel,         // raised frame
    RoundRect,     // rounded bar drawn over the pictures
    SpeedButton,   // flat button with a hand cursor
    IntervalCombo, // sampling interval box
    CheckBox,
    TextField, // editable one-line field
    ProgressBar,
    UpDown,
};

// The control a row is placed in.
enum class Host
{
    Panel,     // Panel_Fn, the page itself
    BottomBar, // the bar under the data view
    Chart,     // on the trend chart
};

struct FontChoice
{
    FontFace face = FontFace::MsSansSerif;
    int pixelHeight = 11;
    bool bold = false;
    bool fixedPitch = false;
};

// One control. `name` takes the furnace number for "%1"; "{title}" and
// "{store}" stand for the per-furnace names of the container table. Texts,
// colours and tags are furnace 1's; the builder applies the differences.
struct ControlRow
{
    ControlKind kind;
    const char* name;
    QRect geometry; // at the design size of its host
    const char* text = "";
    std::optional<QColor> textColour = {};
    std::optional<QColor> background = {}; // none: shows its host
    std::optional<FontChoice> font = {};   // none: inherits the host's
    int tag = 0;
    Qt::Edges anchors = Qt::LeftEdge | Qt::TopEdge;
    Host host = Host::Panel;
    bool framed = false; // static text with a single-line border, centred
};

// Names of a page's containers, per furnace.
struct ContainerNames
{
    const char* panel;
    const char* title;
    const char* innerTabs;
    const char* chartPage;
    const char* dataPage;
    const char* bottomBar;
    const char* storeButton; // the bottom bar's "저   장" button
};

// Everything in which furnaces 2 to 4 differ from furnace 1.
struct FurnaceVariant
{
    int furnaceNo;
    QColor panelColour;
    const char* title;
    bool titleOnPanelColour; // furnace 1's title has no colour of its own
    bool gulimTabFont;       // inner tabs in "@굴림" 11, clWindow
    bool saveBitmapButton;   // the chart carries "Save -> Bmp", else the label "X "
    bool autoSave;
    const char* autoSaveThreshold;
    int tag;      // combo box, list view, Save To Excel
    int resetTag; // ReSet button
    int innerPageHeight;
    ContainerNames names;
};

inline constexpr QSize kPageDesignSize{1008, 664};
inline constexpr int kHeaderHeight = 272; // readouts, drawing and header strip
inline constexpr int kInnerTabsHeight = 392;
inline constexpr int kInnerPageWidth = 1000;
inline constexpr int kBottomBarHeight = 37;

const std::vector<ControlRow>& pageControls();
// SpeedButton1 on furnace 1's chart, and the label furnaces 2 to 4 show instead.
const ControlRow& saveBitmapButton();
const ControlRow& chartCornerLabel();
// Column widths of the data view.
const std::vector<int>& dataViewColumnWidths();

// furnaceNo 1..4
const FurnaceVariant& furnaceVariant(int furnaceNo);

} // namespace zel::layout

/*
 * Holds the design of a furnace page as data: a table of control rows common to the furnaces, two
 * single rows for the chart, the column widths of the data view, and a record per furnace of what
 * differs. buildControl turns a row and a furnace's record into a widget, with the geometry in the
 * coordinates of the host it is given. From the record it reads just the number and the names, so
 * the other values take effect only where a page builder applies them. Texts reach the widgets
 * through fromUtf8, so the source must stay UTF-8 for characters such as ℃.
 */
#include "FurnaceLayout.h"

#include "ui/look/Palette.h"

namespace zel::layout {

namespace {

using K = ControlKind;
using namespace zel::palette;

// Moves a control with the right edge without stretching it, as the left edge is not anchored: in
// a panel 100 wider than at design, F%1_HH_ST goes from x 868 to 968 and stays 34 wide. A change
// of height leaves it in place.
constexpr Qt::Edges kTopRight = Qt::TopEdge | Qt::RightEdge;
// Both axes shift and neither stretches: a bar 50 wider and 10 taller than at design puts the
// CLEAR button, designed at (882, 8), at (932, 18). The bar's rows with {} for anchors are
// registered for anchoring too, but with no edge they keep their design position.
constexpr Qt::Edges kRightBottom = Qt::RightEdge | Qt::BottomEdge;

// The values are the face, the height in pixels, then bold and fixed pitch. On labels, static
// texts, readouts, the combo box and the check box, buildControl may condense the font until the
// row's text fits, down to a stretch of 50 percent.
constexpr FontChoice kSans11Bold{FontFace::MsSansSerif, 11, true};
constexpr FontChoice kSans13Bold{FontFace::MsSansSerif, 13, true};
constexpr FontChoice kSans16Bold{FontFace::MsSansSerif, 16, true};
constexpr FontChoice kSans32{FontFace::MsSansSerif, 32};
// A readout gives 4 pixels to its edge and margins, so one 98 wide leaves 94 for "7.60E+02". If
// that text needed 104, condensing would start at 94 * 100 / 104 = 90 percent and step down until
// it fits. The fit is made for the row's text, not for values written later.
constexpr FontChoice kTerminal22Bold{FontFace::Terminal, 22, true, true};
constexpr FontChoice kTerminal13{FontFace::Terminal, 13, false, true};
// Used by the 33 wide readouts over the pictures, where "000" has 29 pixels.
constexpr FontChoice kGulim16Bold{FontFace::Gulim, 16, true, true};
// A static text gives up no width to margins, so "00" may take all 34 pixels of its framed box, in
// which it is centred.
constexpr FontChoice kDotum24Bold{FontFace::Dotum, 24, true};
constexpr FontChoice kDotum13{FontFace::Dotum, 13};
// Used only on speed buttons, whose text is never condensed: a longer caption or a larger height
// needs a wider button in the table.
constexpr FontChoice kTimes12Bold{FontFace::TimesNewRoman, 12, true};

// In a name, %1 becomes the furnace number, so "F%1_Edit_LV" is "F2_Edit_LV" on furnace 2, while
// {title} and {store} are looked up in the furnace's names; other names are used as written and
// repeat on each furnace. Readout, IntervalCombo, TextField and RoundRect rows must give both
// colours, because their makers dereference them directly; for RoundRect they are the outline and
// the fill. Other kinds keep the widget's own text colour where the row has {}. Cells are filled
// by position, so a row that sets a late one must spell out those before it.
std::vector<ControlRow> makePageControls()
{
    // Rows are in stacking order: later rows lie over earlier ones, so the
    // pictures come before the numerals, the bar and the readouts on them.
    // clang-format off
    // kind, name, geometry at design, text, text colour, background, font,
    // then where needed: tag, anchors, host, framed.
    return {
        // Readout block.
        {K::Bevel,         "Bevel1",            {0, 32, 145, 233}},
        {K::Label,         "Label1",            {15, 37, 74, 20},    "Low Vac.",      clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_LV",       {15, 60, 98, 25},    "7.60E+02",      clYellow,        clBlack,      kTerminal22Bold},
        {K::Label,         "Label2",            {15, 91, 79, 20},    "High Vac.",     clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_HV",       {15, 114, 98, 25},   "7.60E+01",      clYellow,        clBlack,      kTerminal22Bold},
        {K::Label,         "Label18",           {15, 147, 76, 20},   "Gas Flow",      clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_GF",       {15, 170, 58, 25},   "0000",          clYellow,        clBlack,      kTerminal22Bold},
        {K::Label,         "Label19",           {77, 178, 43, 16},   "SCCM",          clWindow,        {},           kSans13Bold},
        {K::Label,         "Label16",           {15, 203, 92, 20},   "T/P SPEED",     clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_TPS",      {15, 226, 66, 25},   "38000",         clYellow,        clBlack,      kTerminal22Bold},
        {K::Label,         "Label17",           {85, 234, 34, 16},   "RPM",           clWindow,        {},           kSans13Bold},

        // Furnace drawing.
        {K::StaticText,    "{title}",           {344, 32, 197, 41},  "FURNACE Ⅰ",     clWhite,         {},           kSans32},
        {K::Picture,       "Image1",            {208, 104, 120, 90}},
        {K::Picture,       "Image2",            {328, 104, 120, 90}},
        {K::Picture,       "Image3",            {448, 104, 120, 90}},
        {K::Picture,       "Image4",            {568, 104, 120, 90}},
        {K::Label,         "Label3",            {254, 112, 25, 20},  "①",             clBlue,          {},           kSans16Bold},
        {K::Label,         "Label4",            {376, 112, 25, 20},  "②",             clBlue,          {},           kSans16Bold},
        {K::Label,         "Label5",            {497, 112, 25, 20},  "③",             clBlue,          {},           kSans16Bold},
        {K::Label,         "Label6",            {618, 112, 25, 20},  "④",             clBlue,          {},           kSans16Bold},
        {K::RoundRect,     "Shape5",            {304, 148, 433, 9},  "",              clGray,          clInfoBk},
        {K::Readout,       "F%1_Edit_Z1l",      {213, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_Z1r",      {293, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_Z2l",      {333, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_Z2r",      {413, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_Z3l",      {453, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_Z3r",      {533, 109, 33, 20},  "000",           clRed,           clMoneyGreen, kGulim16Bold},
        {K::Readout,       "F%1_Edit_TCC",      {733, 141, 50, 25},  "0000",          clAqua,          clHighlight,  kTerminal22Bold},
        {K::Label,         "Label7",            {785, 145, 18, 20},  "℃",             clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_TC1",      {241, 205, 50, 25},  "0000",          clAqua,          clHighlight,  kTerminal22Bold},
        {K::Label,         "Label8",            {293, 209, 18, 20},  "℃",             clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_TC2",      {362, 205, 50, 25},  "0000",          clAqua,          clHighlight,  kTerminal22Bold},
        {K::Label,         "Label9",            {414, 209, 18, 20},  "℃",             clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_TC3",      {483, 205, 50, 25},  "0000",          clAqua,          clHighlight,  kTerminal22Bold},
        {K::Label,         "Label10",           {535, 209, 18, 20},  "℃",             clWindow,        {},           kSans16Bold},
        {K::Readout,       "F%1_Edit_TC4",      {603, 205, 50, 25},  "0000",          clAqua,          clHighlight,  kTerminal22Bold},
        {K::Label,         "Label11",           {655, 209, 18, 20},  "℃",             clWindow,        {},           kSans16Bold},
        {K::Label,         "Label12",           {245, 233, 38, 20},  "TC 1",          clWindow,        {},           kSans16Bold},
        {K::Label,         "Label13",           {366, 233, 38, 20},  "TC 2",          clWindow,        {},           kSans16Bold},
        {K::Label,         "Label14",           {487, 233, 38, 20},  "TC 3",          clWindow,        {},           kSans16Bold},
        {K::Label,         "Label15",           {607, 233, 38, 20},  "TC 4",          clWindow,        {},           kSans16Bold},

        // Header strip: follows the right edge.
        {K::Label,         "Label61",           {614, 11, 78, 13},   "Sampling Time", clWindow,        {},           kTerminal13,      0, kTopRight},
        {K::IntervalCombo, "F%1_CB",            {695, 8, 65, 21},    "10 sec",        clWhite,         clBackground, kTerminal13,      1, kTopRight},
        {K::SpeedButton,   "F%1_Timer_SB",      {773, 5, 46, 25},    "Timer",         clActiveCaption, {},           kTimes12Bold,     0, kTopRight},
        {K::SpeedButton,   "F%1_Reset_SB",      {821, 5, 41, 25},    "ReSet",         clActiveCaption, {},           kTimes12Bold,     0, kTopRight},
        {K::StaticText,    "F%1_HH_ST",         {868, 1, 34, 29},    "00",            clGreen,         clBlack,      kDotum24Bold,     0, kTopRight,    Host::Panel,     true},
        {K::Label,         "Label42",           {902, 17, 10, 13},   "H",             clWhite,         {},           kSans11Bold,      0, kTopRight},
        {K::StaticText,    "F%1_MM_ST",         {916, 1, 34, 29},    "00",            clGreen,         clBlack,      kDotum24Bold,     0, kTopRight,    Host::Panel,     true},
        {K::Label,         "Label43",           {950, 17, 11, 13},   "M",             clWhite,         {},           kSans11Bold,      0, kTopRight},
        {K::StaticText,    "F%1_SS_ST",         {964, 1, 34, 29},    "00",            clGreen,         clBlack,      kDotum24Bold,     0, kTopRight,    Host::Panel,     true},
        {K::Label,         "Label44",           {998, 17, 9, 13},    "S",             clWhite,         {},           kSans11Bold,      0, kTopRight},
        {K::SpeedButton,   "F%1_AutoRun_SB",    {869, 48, 113, 33},  "AUTO STOP",     clSilver,        {},           kSans13Bold,      0, kTopRight},

        // Bottom bar of the data view.
        {K::ProgressBar,   "F%1_PB",            {8, 8, 329, 17},     "",              {},              {},           {},               0, {},           Host::BottomBar},
        {K::CheckBox,      "F%1_Autosave_CB",   {384, 11, 73, 17},   "AutoSave",      clWhite,         {},           kDotum13,         0, {},           Host::BottomBar},
        {K::TextField,     "F%1_Autosavenum_E", {464, 8, 65, 21},    "3000",          clWhite,         clWindowText, kDotum13,         0, {},           Host::BottomBar},
        {K::SpeedButton,   "{store}",           {674, 8, 89, 25},    "저   장",         clWhite,         {},           kSans11Bold,      0, kRightBottom, Host::BottomBar},
        {K::SpeedButton,   "F%1_Save2Excel",    {775, 8, 95, 25},    "Save To Excel", clWhite,         {},           kSans11Bold,      1, kRightBottom, Host::BottomBar},
        {K::SpeedButton,   "F%1_Clear",         {882, 8, 89, 25},    "CLEAR",         clWhite,         {},           kSans11Bold,      0, kRightBottom, Host::BottomBar},
        {K::UpDown,        "F%1_UpDown",        {983, 3, 17, 33},    "",              {},              {},           {},               0, kRightBottom, Host::BottomBar},
    };
    // clang-format on
}

} // namespace

// The same rows serve each furnace, so their texts are starting values: buildControl writes
// "FURNACE Ⅰ" and "3000" whichever furnace it builds, while furnaces 2 to 4 carry their own title
// and "2000" in their variant.
const std::vector<ControlRow>& pageControls()
{
    // Built once, at the first call; being const and static, the rows stay put for callers that
    // hold references to them.
    static const std::vector<ControlRow> rows = makePageControls();
    return rows;
}

// Not among pageControls(), whose rows are common to the furnaces: only furnace 1 has
// saveBitmapButton set in its variant. With left and top anchors buildControl registers no
// anchoring, so the button stays at (909, 312) when its host grows.
const ControlRow& saveBitmapButton()
{
    // clang-format off
    static const ControlRow row{K::SpeedButton, "SpeedButton1", {909, 312, 84, 25}, "Save -> Bmp", clWhite, {}, FontChoice{FontFace::MsSansSerif, 11}, 0, Qt::LeftEdge | Qt::TopEdge, Host::Chart};
    // clang-format on
    return row;
}

// As the row has no font, buildControl skips its whole font step: the text is not condensed to the
// 12 pixels, nor is the label aligned to the bottom when the line is taller than 11. The size is
// fixed all the same, so whatever needs more room is clipped.
const ControlRow& chartCornerLabel()
{
    // Unnamed in the layout; it takes the inner page control's font.
    // clang-format off
    static const ControlRow row{K::Label, "", {788, 347, 12, 11}, "X ", clWindow, {}, {}, 0, Qt::LeftEdge | Qt::TopEdge, Host::Chart};
    // clang-format on
    return row;
}

// One width per column, matched by position: nine columns, 925 wide together. Adding or moving a
// column means changing this list at the same place.
const std::vector<int>& dataViewColumnWidths()
{
    static const std::vector<int> widths{60, 200, 100, 105, 100, 90, 90, 90, 90};
    return widths;
}

// The entries must stand in order of furnace number, because the lookup goes by position. In each,
// tag equals the number and resetTag is one less: furnace 3 has 3 and 2. Beyond these, furnaces 2
// to 4 differ from one another only in title and names; furnace 1 alone has the black panel, the
// bitmap button, auto save on, the threshold "3000" and an inner page height of 366 instead of
// 368. The strings in names are positional and must keep the order of its fields.
const FurnaceVariant& furnaceVariant(int furnaceNo)
{
    // clang-format off
    static const FurnaceVariant variants[] = {
        {.furnaceNo = 1, .panelColour = clBlack, .title = "FURNACE Ⅰ",
         .titleOnPanelColour = false, .gulimTabFont = false, .saveBitmapButton = true,
         .autoSave = true, .autoSaveThreshold = "3000", .tag = 1, .resetTag = 0,
         .innerPageHeight = 366,
         .names = {"Panel_F1", "StaticText1", "PC_F1", "TabSheet5", "TabSheet6", "Panel5", "SpeedButton2"}},
        {.furnaceNo = 2, .panelColour = clBackground, .title = "FURNACE Ⅱ",
         .titleOnPanelColour = true, .gulimTabFont = true, .saveBitmapButton = false,
         .autoSave = false, .autoSaveThreshold = "2000", .tag = 2, .resetTag = 1,
         .innerPageHeight = 368,
         .names = {"Panel_F2", "StaticText2", "PC_F2", "TabSheet7", "TabSheet8", "Panel1", "SpeedButton9"}},
        {.furnaceNo = 3, .panelColour = clBackground, .title = "FURNACE Ⅲ",
         .titleOnPanelColour = true, .gulimTabFont = true, .saveBitmapButton = false,
         .autoSave = false, .autoSaveThreshold = "2000", .tag = 3, .resetTag = 2,
         .innerPageHeight = 368,
         .names = {"Panel_F3", "StaticText9", "PC_F3", "TabSheet9", "TabSheet10", "Panel6", "SpeedButton15"}},
        {.furnaceNo = 4, .panelColour = clBackground, .title = "FURNACE Ⅳ",
         .titleOnPanelColour = true, .gulimTabFont = true, .saveBitmapButton = false,
         .autoSave = false, .autoSaveThreshold = "2000", .tag = 4, .resetTag = 3,
         .innerPageHeight = 368,
         .names = {"Panel_F4", "StaticText13", "PC_F4", "TabSheet11", "TabSheet12", "Panel7", "SpeedButton22"}},
    };
    // clang-format on
    Q_ASSERT(furnaceNo >= 1 && furnaceNo <= 4);
    // Furnaces count from 1 and the array from 0, so furnace 4 is variants[3]. Callers must pass 1
    // to 4: Q_ASSERT does nothing in a build with QT_NO_DEBUG.
    return variants[furnaceNo - 1];
}

} // namespace zel::layout

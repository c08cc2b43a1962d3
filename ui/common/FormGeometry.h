#pragma once
// Window size and position and list column widths kept in the program INI.
#include <string>

class QAbstractItemView;
class QApplication;
class QRect;
class QWidget;

namespace zelan {

inline constexpr const char* kFormSizesSection = "FORMSIZES";

// Sizes and positions read from settings are bounded to what a widget can have
// (Qt's largest widget size) before any arithmetic, so a damaged INI cannot
// overflow a sum or a difference.
inline constexpr int kMaxStoredGeometry = (1 << 24) - 1;
int BoundedStoredSize(int size);         // 0 .. kMaxStoredGeometry
int BoundedStoredPosition(int position); // -kMaxStoredGeometry .. kMaxStoredGeometry
enum TGeometryFlags : int { GF_SIZE = 1, GF_POSITION = 2 };

// Keys: the window's object name + "_Width", "_Height", "_Left", "_Top". A stored
// left or top at or beyond the screen's width or height is not applied; a missing
// key keeps the designed value. A window whose position was applied carries the
// property "designedPosition" (it is not centred again).
void LoadFormGeometry(QWidget* window, const std::string& iniFileName, const std::string& section,
                      int flags);
void SaveFormGeometry(const QWidget* window, const std::string& iniFileName,
                      const std::string& section, int flags);

// Keys: the view's object name + "_Col_" + index + "_Width". Works on tree and
// table views (their horizontal header).
void LoadColumnWidths(QAbstractItemView* view, const std::string& iniFileName,
                      const std::string& section);
void SaveColumnWidths(const QAbstractItemView* view, const std::string& iniFileName,
                      const std::string& section);

// Every window shown for the first time fits the available area of its screen: one
// designed for a larger screen (the main window's 1000×700 on 1024×600) would leave
// its bottom row off it. Installed once on the application.
void FitWindowsToScreen(QApplication& app);
// `window` made no larger than `area` less the frame the window manager adds (and
// no smaller than its minimum), and moved inside it if it was placed.
void FitWindowToArea(QWidget& window, const QRect& area);

} // namespace zelan

#pragma once
// The MDI frame with the main menu: open, colour channel, the analysis
// commands and their report into the information dialog, quit.

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "engine/passes/leaf_analysis.h"
#include "ui_Form1.h"

namespace vrn {

class Platform;
class TForm3;
class TLeafPicture;
class ScansWindow;

// The controls of the layout (MdiArea, MainMenu1, the menus and their items)
// are members of the generated form class, inherited as they are named there.
class TForm1 : public QMainWindow, public Ui::Form1 {
  Q_OBJECT
 public:
  explicit TForm1(Platform& platform, QWidget* parent = nullptr);
  ~TForm1() override;

  // The two MDI children, created by CreateWindows after the frame.
  TForm3* Form3 = nullptr;
  TLeafPicture* LeafPicture = nullptr;
  void AddInformationDialog(TForm3* form3);
  void AddPictureWindow(TLeafPicture* leafPicture);

  // The path last returned by the open dialog.
  QString FileName;

  // The status bar's fields: the pointer's picture coordinates, the region
  // the passes will cover, and why the last analysis gave no result.
  QLabel* PointerStatus = nullptr;
  QLabel* SelectionStatus = nullptr;
  QLabel* ReasonStatus = nullptr;

  // Opens the file named by the program's first argument, as Open would; a
  // folder, or more than one file, opens the scans window on them.
  void OpenAtStartUp(const QStringList& arguments);
  // The scans window measuring `paths` (files and folders), in front.
  ScansWindow* OpenScans(const QStringList& paths);

  // File > Measure Scans… (files) and Measure Folder… (a folder).
  QAction* smMeasureScans = nullptr;
  QAction* smMeasureFolder = nullptr;
  // View: the zoom of the active window's picture (the picture window's,
  // or a scans window's preview).
  QMenu* mmView = nullptr;
  QAction* smFitToWindow = nullptr;
  QAction* smActualSize = nullptr;
  QAction* smZoomIn = nullptr;
  QAction* smZoomOut = nullptr;
  // Open's work once a path is chosen.
  void OpenFile(const QString& chosen);
  // Restores an MDI child, activates it and puts it in front.
  void BringToFront(QMdiSubWindow* child);
  // The Window menu's list of the children, rebuilt each time it opens.
  void UpdateWindowMenu();

  // Menu handlers (the menu runs each inside the error guard).
  void smOpenClick();
  void smEndClick();
  void smRedClick();
  void smGreenClick();
  void smBlueClick();
  void smGetAreaClick();
  void smFindEdgeClick();
  void smViewOriginalClick();
  void smDiscriminantClick();
  void smIntermeanClick();
  void smMinimumErrClick();
  void TotalAreaClick();
  void smMeasureScansClick();
  void smMeasureFolderClick();
  void smFitToWindowClick();
  void smActualSizeClick();
  void smZoomInClick();
  void smZoomOutClick();

  void RunAnalysis();
  void ShowResults();
  void DrawHistogram(QLabel* image, int channel);

 protected:
  // Files and folders dropped on the frame: one file opens as Open opens
  // it, anything more in the scans window.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Bind(QAction* action, void (TForm1::*handler)());
  QAction* AddItem(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys,
                   void (TForm1::*handler)());
  void MakeViewMenu();
  // The scans window in front, if it is the active child.
  ScansWindow* ActiveScans() const;
  void ShowPointer(int x, int y);
  void ShowSelection();
  void ShowRefusal(bool succeeded);
  void ChooseChannel(QAction* item, uint8_t channel);
  void ChooseMethod(QAction* item, uint8_t method);
  std::string EnginePath() const;

  Platform& platform_;
  QActionGroup* colourGroup_;
  QActionGroup* methodGroup_;
  QAction* checkedColour_;
  QAction* checkedMethod_;
  QAction* windowSeparator_;
  std::map<QLabel*, QImage> plotSurfaces_;  // one drawing surface per plot, kept
};

// The selection as the region the passes will cover, LEFT,TOP,RIGHT,BOTTOM
// clipped to a picture of size `picture`, or why it covers no pixel.
QString SelectionStatusText(const LeafAnalysis& record, QSize picture);

// Creates the program's windows in their order: the frame (shown maximised),
// the information dialog (minimised) and the picture window. The frame owns
// the other two.
std::unique_ptr<TForm1> CreateWindows(Platform& platform);

}  // namespace vrn

#pragma once
// The MDI frame with the main menu: open, colour channel, the analysis
// commands and their report into the information dialog, quit.

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <map>
#include <memory>
#include <string>

#include "ui_Form1.h"

namespace vrn {

class Platform;
class TForm3;
class TLeafPicture;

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

  void RunAnalysis();
  void ShowResults();
  void DrawHistogram(QLabel* image, int channel);

 private:
  void Bind(QAction* action, void (TForm1::*handler)());
  void ChooseChannel(QAction* item, uint8_t channel);
  void ChooseMethod(QAction* item, uint8_t method);
  std::string EnginePath() const;

  Platform& platform_;
  QActionGroup* colourGroup_;
  QActionGroup* methodGroup_;
  QAction* checkedColour_;
  QAction* checkedMethod_;
  std::map<QLabel*, QImage> plotSurfaces_;  // one drawing surface per plot, kept
};

// Creates the program's windows in their order: the frame (shown maximised),
// the information dialog (minimised) and the picture window. The frame owns
// the other two.
std::unique_ptr<TForm1> CreateWindows(Platform& platform);

}  // namespace vrn

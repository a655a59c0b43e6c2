// WSEStat: the exporter's progress window with its Cancel button.  At most
// one exists; while it shows, the application's other windows are
// disabled, so Cancel is the only input, and the export loop keeps the
// message queue running through UpdateProcess.  export/; calls platform/ui.
//
//   ShowProcess("WSExport 3.80", "Exporting...", "&Cancel", 0, rows, 0);
//   for (...) { UpdateProcess("Exporting...", i); if (ProcessCanceled()) break; }
//   HideProcess();
#pragma once

#include "platform/core/AnsiString.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

class TBevel;
class TButton;
class TLabel;
class TProgressBar;
class TTimer;

// The copying picture of the progress window: a sheet travels from the
// left folder to the right one, a frame per tick, while Active.  Inactive
// it rests on the left folder.
class TWSEAnimate : public TGraphicControl {
  PAYROLL_CLASS(TWSEAnimate, TGraphicControl)

 public:
  static constexpr int kFrames = 8;
  static constexpr unsigned kInterval = 100;  // ms per frame
  explicit TWSEAnimate(TComponent* owner);
  bool Active() const { return active_; }
  void SetActive(bool active);
  int Frame() const { return frame_; }
  // One frame on (what the timer does).
  void Step();
  TTimer* Timer() const { return timer_; }
  void Paint() override;

 private:
  TTimer* timer_ = nullptr;
  bool active_ = false;
  int frame_ = 0;
};

class TfrmWSEProcess : public TForm {
  PAYROLL_CLASS(TfrmWSEProcess, TForm)

 public:
  explicit TfrmWSEProcess(TComponent* owner);

  TBevel* Bevel = nullptr;
  TLabel* lblStatus = nullptr;
  TProgressBar* ProgressBar = nullptr;
  TButton* btnCancel = nullptr;
  TWSEAnimate* Animate = nullptr;  // inactive until the window shows

  bool Canceled() const { return canceled_; }
  void FormCreate(TObject* sender) { canceled_ = false; }
  void btnCancelClick(TObject* sender) { canceled_ = true; }

 private:
  bool canceled_ = false;
};

// Shows a new progress window (hiding one still shown).  The bar shows
// only when minimum or maximum is not 0.  On failure shows "Can't create a
// process dialog" in an error box instead.
void ShowProcess(const AnsiString& caption, const AnsiString& status,
                 const AnsiString& cancelCaption, int position, int maximum, int minimum);
// Sets the status text and the bar's position and lets pending messages through.
void UpdateProcess(const AnsiString& status, int position);
// Re-enables the other windows, releases the mouse, stops the picture and
// frees the progress window.
void HideProcess();
// True once Cancel was pressed; false when no window exists.
bool ProcessCanceled();
// The window shown now, or nullptr (tests press its button).
TfrmWSEProcess* ProcessForm();

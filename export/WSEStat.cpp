/*
 * Keeps at most one progress window in a function-local static state, built on first use.
 * ShowProcess replaces any window still shown, disables every other enabled form and records which
 * ones it disabled. UpdateProcess and ProcessCanceled do nothing, or return false, while no window
 * exists. HideProcess re-enables only the recorded forms still on the screen's list, stops the
 * animation and frees the window.
 */
#include "export/WSEStat.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace {

// The one progress window and the windows it disabled.
struct ProcessState {
  std::unique_ptr<TfrmWSEProcess> form;
  std::vector<TCustomForm*> disabled;
};

ProcessState& State() {
  static ProcessState state;
  return state;
}

}  // namespace

// ---- TWSEAnimate ----

TWSEAnimate::TWSEAnimate(TComponent* owner) : TGraphicControl(owner) {
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(kInterval);
  timer_->OnTimer = [this](TObject*) { Step(); };
}

void TWSEAnimate::SetActive(bool active) {
  // Setting the current state again changes nothing. A real change restarts at frame 0, so the
  // sheet begins on the left folder.
  if (active == active_) return;
  active_ = active;
  frame_ = 0;
  timer_->SetEnabled(active);
  Invalidate();
}

void TWSEAnimate::Step() {
  if (!active_) return;
  // Wraps after the last frame: with kFrames 8, frame 7 steps to 0.
  frame_ = (frame_ + 1) % kFrames;
  Invalidate();
}

void TWSEAnimate::Paint() {
  TCanvas* c = Canvas();
  const int w = Width(), h = Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  // Two folders at the bottom corners: a tab and a body.
  const int fw = 18, fh = 12, top = h - fh - 2;
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(static_cast<TColor>(0x00C0FF));  // yellow-orange (BGR)
  for (int left : {2, w - fw - 2}) {
    c->Rectangle(left, top - 3, left + 8, top + 1);
    c->Rectangle(left, top, left + fw, top + fh);
  }
  // The sheet on its arc from the left folder to the right one.
  const int sw = 9, sh = 11;
  // Example for the 72-by-38 control the progress window makes: top = 38-12-2 = 24, from = 2+4 =
  // 6, to = 72-18-2+4 = 56.
  const int from = 2 + (fw - sw) / 2, to = w - fw - 2 + (fw - sw) / 2;
  // At frame 4: x = 6 + 50*4/7 = 34 (integer division).
  const int x = from + (to - from) * frame_ / (kFrames - 1);
  const int mid = (kFrames - 1) / 2;
  // The lift rises to mid (3) and falls back, so the sheet peaks mid-way. At frame 4: lift = 7-4 =
  // 3.
  const int lift = frame_ <= mid ? frame_ : kFrames - 1 - frame_;
  // At frame 4: step = (24-11)/3 = 4, so y = 15 - 3*4 = 3. The max calls keep y non-negative and
  // avoid dividing by zero.
  const int y = std::max(0, top - sh + 2 - lift * std::max(1, (top - sh) / std::max(1, mid)));
  c->Brush()->SetColor(clWhite);
  c->Rectangle(x, y, x + sw, y + sh);
  for (int line = y + 3; line < y + sh - 2; line += 2) {
    c->MoveTo(x + 2, line);
    c->LineTo(x + sw - 2, line);
  }
}

PAYROLL_PUBLISH(TWSEAnimate) {}

// ---- TfrmWSEProcess ----

TfrmWSEProcess::TfrmWSEProcess(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  SetClientWidth(442);
  SetClientHeight(87);
  Bevel = new TBevel(this);
  Bevel->SetParent(this);
  Bevel->SetBounds(8, 8, 426, 42);
  Animate = new TWSEAnimate(this);
  Animate->SetParent(this);
  Animate->SetBounds(12, 10, 72, 38);
  lblStatus = new TLabel(this);
  lblStatus->SetParent(this);
  lblStatus->SetBounds(92, 14, 334, 13);
  ProgressBar = new TProgressBar(this);
  ProgressBar->SetParent(this);
  ProgressBar->SetBounds(92, 30, 334, 14);
  btnCancel = new TButton(this);
  btnCancel->SetParent(this);
  btnCancel->SetBounds(183, 56, 75, 25);
  btnCancel->OnClick = [this](TObject* sender) { btnCancelClick(sender); };
  FormCreate(this);
}

PAYROLL_PUBLISH(TfrmWSEProcess) {}

void ShowProcess(const AnsiString& caption, const AnsiString& status,
                 const AnsiString& cancelCaption, int position, int maximum, int minimum) {
  HideProcess();
  ProcessState& st = State();
  try {
    st.form = std::make_unique<TfrmWSEProcess>(nullptr);
    TfrmWSEProcess* f = st.form.get();
    f->SetCaption(caption);
    f->btnCancel->SetCaption(cancelCaption);
    f->lblStatus->SetCaption(status);
    f->ProgressBar->SetMin(minimum);
    f->ProgressBar->SetMax(maximum);
    f->ProgressBar->SetPosition(position);
    // With minimum and maximum both 0 the bar stays hidden and only the label and the picture
    // show.
    f->ProgressBar->SetVisible(minimum != 0 || maximum != 0);
    f->Animate->SetActive(true);
    for (int i = 0; i < Screen->FormCount(); ++i) {
      TCustomForm* other = Screen->Forms(i);
      // Only forms this call disables are recorded, so a form that was already disabled stays
      // disabled after HideProcess.
      if (other != f && other->Enabled()) {
        other->SetEnabled(false);
        st.disabled.push_back(other);
      }
    }
    f->Show();
    // Lets the new window paint before the caller's loop starts.
    Application->ProcessMessages();
  } catch (const Exception&) {
    // Undoes any disabling done before the failure and frees a half-built window.
    HideProcess();
    MessageDlg("Can't create a process dialog", mtError, TMsgDlgButtons{mbOK}, 0);
  }
}

void UpdateProcess(const AnsiString& status, int position) {
  TfrmWSEProcess* f = State().form.get();
  if (!f) return;
  f->lblStatus->SetCaption(status);
  f->ProgressBar->SetPosition(position);
  f->Repaint();
  Application->ProcessMessages();
}

void HideProcess() {
  ProcessState& st = State();
  // Without a window or a recorded form there is nothing to undo, and no messages are pumped.
  if (!st.form && st.disabled.empty()) return;
  for (TCustomForm* other : st.disabled) {
    // A window freed meanwhile has left the screen's list.
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i) == other) other->SetEnabled(true);
  }
  st.disabled.clear();
  TWinControl::ReleaseCapture();
  if (st.form) st.form->Animate->SetActive(false);
  st.form.reset();
  Application->ProcessMessages();
}

bool ProcessCanceled() {
  const TfrmWSEProcess* f = State().form.get();
  return f && f->Canceled();
}

TfrmWSEProcess* ProcessForm() { return State().form.get(); }

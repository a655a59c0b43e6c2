// TrbProgressForm (see ReportProgress.h).
#include "report/ReportProgress.h"

#include <utility>

#include "platform/ui/MessageQueue.h"
#include "report/ReportComponent.h"
#include "report/ReportFormsInt.h"
#include "report/ReportPreviewReport.h"

using namespace rbforms;

// The click handler set here cancels by marking the report terminated. TrbProgressFormWindow::Run
// replaces it with its own handler.
TrbProgressForm::TrbProgressForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetBorderIcons(TBorderIcons{});
  SetClientWidth(300);
  SetClientHeight(96);
  Label1 = Label(this, 16, 16, "");
  Label2 = Label(this, 16, 36, "");
  Button1 = Button(this, 112, 62, "取消", mrNone);
  Button1->SetCancel(true);
  Button1->OnClick = [this](TObject*) {
    if (report_) report_->SetTerminated(true);
    SetModalResult(mrCancel);
  };
}

TModalResult TrbProgressForm::Show(TrbPreviewReport* report) {
  report_ = report;
  Button1->SetCaption("取消");
  Label1->SetCaption("");
  failure_ = nullptr;
  // The work starts from the message queue once ShowModal's loop is running, so it runs while the
  // window is shown.
  PostMessage(this, WM_RB_START_WORK);
  TModalResult result = ShowModal();
  // exchange clears the stored failure, so a later Show does not throw it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return result;
}

void TrbProgressForm::WndProc(TMessage& message) {
  if (message.Msg == WM_RB_START_WORK) {
    // The work's failure must not leave the window open with nothing
    // running: it closes the window and reaches the caller of Show.
    try {
      if (OnBeforeModal) OnBeforeModal(this);
    } catch (...) {
      failure_ = std::current_exception();
      // mrAbort ends the modal loop. Show then rethrows, so this result never reaches a caller.
      SetModalResult(mrAbort);
    }
    return;
  }
  TForm::WndProc(message);
}

namespace {

class TrbProgressFormWindow : public TrbProgressWindow {
 public:
  int Run(TrbReport* report, const AnsiString& caption, const AnsiString& label,
          const std::function<int()>& work) override {
    form_.SetCaption(caption);
    // FirstCaption is the label's text before its first space, or the whole label when it has no
    // space.
    form_.FirstCaption = label.substr(0, label.find(' '));
    form_.Button1->OnClick = [this, report](TObject*) {
      if (report) report->StopReport();
      form_.SetModalResult(mrCancel);
    };
    int result = 1;
    // result is captured by reference. This holds because ShowModal returns before Run does, and
    // the handler is cleared right after.
    form_.OnBeforeModal = [&](TObject*) {
      form_.Label1->SetCaption(label);
      result = work();
      // A work result of 2 means cancelled and closes with mrCancel; any other value closes with
      // mrOk.
      form_.SetModalResult(result == 2 ? mrCancel : mrOk);
    };
    // The report is null because the button handler installed above stops the report itself.
    const TModalResult shown = form_.Show(static_cast<TrbPreviewReport*>(nullptr));
    form_.OnBeforeModal = nullptr;
    // A click on Cancel yields 2 whatever the work returned; otherwise the work's own result
    // passes through.
    return shown == mrCancel ? 2 : result;
  }
  void SetCaption(const AnsiString& caption) override { form_.SetCaption(caption); }
  // A label set from outside the counting (the final pass's "正在处理页:
  // 1") names what the counter counts from then on.
  void SetLabel(const AnsiString& label) override {
    form_.FirstCaption = label.substr(0, label.find(' '));
    form_.Label1->SetCaption(label);
  }
  AnsiString FirstCaption() const override { return form_.FirstCaption; }
  void SetVisible(bool visible) override { form_.SetVisible(visible); }
  bool Visible() const override { return form_.Visible(); }

 private:
  TrbProgressForm form_{nullptr};
};

}  // namespace

std::unique_ptr<TrbProgressWindow> rbCreateProgressForm() { return std::make_unique<TrbProgressFormWindow>(); }

#include "app/time.h"

#include <cstdint>

#include "app/setting.h"
#include "launcher/launcher.h"
#include "platform/program_path.h"
#include "platform/screen_saver.h"
#include "platform/shell_open.h"
#include "platform/tick_count.h"
#include "records/log_file.h"
#include "records/ranklist.h"
#include "toolkit/dialogs.h"

TForm1* Form1 = nullptr;
stopwatch::StopwatchState Watch;

namespace {

// The controls of Form1 as the stopwatch controller sees them.
class FormSurface final : public stopwatch::Surface
{
public:
    explicit FormSurface(TForm1& form)
        : m_form(form)
    {
    }

    std::uint32_t tickCount() override { return platform::tickCount(); }
    std::u16string b2Caption() override { return m_form.B2->Caption(); }
    void setB2Caption(const std::u16string& caption) override { m_form.B2->setCaption(caption); }
    std::u16string b3Caption() override { return m_form.B3->Caption(); }
    void setB3Caption(const std::u16string& caption) override { m_form.B3->setCaption(caption); }
    void setB1Enabled(bool enabled) override { m_form.B1->setEnabled(enabled); }
    void setB2Enabled(bool enabled) override { m_form.B2->setEnabled(enabled); }
    void setB3Enabled(bool enabled) override { m_form.B3->setEnabled(enabled); }
    bool timer1Enabled() override { return m_form.Timer1->Enabled(); }
    void setTimer1Enabled(bool enabled) override { m_form.Timer1->setEnabled(enabled); }
    void setTimer2Enabled(bool enabled) override { m_form.Timer2->setEnabled(enabled); }
    std::u16string reading() override { return m_form.L1->Caption(); }
    void setReading(const std::u16string& text) override { m_form.L1->setCaption(text); }
    void setReadingColor(TColor color) override { m_form.L1->Font().setColor(color); }
    void setTitle(const std::u16string& title) override { m_form.setCaption(title); }

private:
    TForm1& m_form;
};

} // namespace

TForm1::TForm1(TComponent* owner)
    : TForm(owner)
{
    TADOConnection::setDeployedSettingReader(readDeployedSetting);
}

void TForm1::Timer1Timer(TObject*)
{
    FormSurface surface(*this);
    stopwatch::clockTick(Watch, surface);
}

void TForm1::FormCreate(TObject*)
{
    // A start whose first open failed tries again here (with a new login when not connected);
    // then the grid's rows are fetched afresh for the window about to show.
    ADOQuery1->setActive(true);
    DBGrid1->DataSource()->DataSet()->Close();
    DBGrid1->DataSource()->DataSet()->Open();

    std::uint32_t previousState = 0;
    platform::setScreenSaverRunning(platform::kSetScreenSaverRunning, 1, &previousState, 0);
    setFormStyle(TFormStyle::fsStayOnTop);
}

void TForm1::Timer2Timer(TObject*)
{
    FormSurface surface(*this);
    stopwatch::blink(Watch, surface);
}

void TForm1::B5Click(TObject*)
{
    static const std::u16string verb = u"open";
    platform::shellOpen(&verb, std::u16string(records::kLogFileName));
}

void TForm1::B4Click(TObject*)
{
    if (!Timer1->Enabled())
        return;
    ShowMessage(platform::programPath().path);
    // The clock went on while the box was open: the reading is taken once the file is open.
    records::appendReadingToLog(records::programLogFilePath(), [this] { return L1->Caption(); });
    ShowMessage(platform::programPath().path);
}

void TForm1::B1Click(TObject*)
{
    FormSurface surface(*this);
    stopwatch::run(Watch, surface);
}

void TForm1::B2Click(TObject*)
{
    FormSurface surface(*this);
    stopwatch::pauseOrContinue(Watch, surface);
}

void TForm1::B3Click(TObject*)
{
    FormSurface surface(*this);
    stopwatch::endOrClear(Watch, surface);
}

void TForm1::B6Click(TObject*)
{
    // Taken before a login dialog can come, so the reading recorded is the one of the click.
    const std::u16string reading = L1->Caption();
    ADOQuery1->Close();
    ADOQuery1->clearSQL();
    ADOQuery1->addSQL(records::FormatInsertStatement(reading));
    ADOQuery1->ExecSQL();
}

void TForm1::BtnRunClick(TObject*)
{
    launcher::launchCompanion();
}

const std::vector<PublishedMethod<TForm1>>& TForm1::PublishedMethods()
{
    static const std::vector<PublishedMethod<TForm1>> methods = {
        { u"Timer1Timer", &TForm1::Timer1Timer },
        { u"FormCreate", &TForm1::FormCreate },
        { u"Timer2Timer", &TForm1::Timer2Timer },
        { u"B5Click", &TForm1::B5Click },
        { u"B4Click", &TForm1::B4Click },
        { u"B1Click", &TForm1::B1Click },
        { u"B2Click", &TForm1::B2Click },
        { u"B3Click", &TForm1::B3Click },
        { u"B6Click", &TForm1::B6Click },
        { u"BtnRunClick", &TForm1::BtnRunClick },
    };
    return methods;
}

const std::vector<PublishedField<TForm1>>& TForm1::PublishedFields()
{
    static const std::vector<PublishedField<TForm1>> fields = {
        { u"B1", assignPublishedField<&TForm1::B1> },
        { u"B2", assignPublishedField<&TForm1::B2> },
        { u"B3", assignPublishedField<&TForm1::B3> },
        { u"BtnRun", assignPublishedField<&TForm1::BtnRun> },
        { u"B4", assignPublishedField<&TForm1::B4> },
        { u"B5", assignPublishedField<&TForm1::B5> },
        { u"L1", assignPublishedField<&TForm1::L1> },
        { u"Timer1", assignPublishedField<&TForm1::Timer1> },
        { u"Timer2", assignPublishedField<&TForm1::Timer2> },
        { u"ADOConnection1", assignPublishedField<&TForm1::ADOConnection1> },
        { u"ADOQuery1", assignPublishedField<&TForm1::ADOQuery1> },
        { u"DataSource1", assignPublishedField<&TForm1::DataSource1> },
        { u"DBGrid1", assignPublishedField<&TForm1::DBGrid1> },
        { u"B6", assignPublishedField<&TForm1::B6> },
    };
    return fields;
}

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
#define TFORM1_METHOD(name) { u"" #name, &TForm1::name },
    static const std::vector<PublishedMethod<TForm1>> methods = { TFORM1_PUBLISHED_METHODS(TFORM1_METHOD) };
#undef TFORM1_METHOD
    return methods;
}

namespace {

void prepareComponent(TComponent&)
{
}

// The connection takes the deployment's setting in place of the designed one, before it first connects.
void prepareComponent(TADOConnection& connection)
{
    connection.setDeployedSettingReader(readDeployedSetting);
}

// Points the field at its component as soon as the design has made it, and prepares the component.
template <auto Field> bool bindField(TForm1& form, TComponent* component)
{
    if (!assignPublishedField<Field>(form, component))
        return false;
    prepareComponent(*(form.*Field));
    return true;
}

} // namespace

const std::vector<PublishedField<TForm1>>& TForm1::PublishedFields()
{
#define TFORM1_FIELD(Type, name) { u"" #name, bindField<&TForm1::name> },
    static const std::vector<PublishedField<TForm1>> fields = { TFORM1_PUBLISHED_FIELDS(TFORM1_FIELD) };
#undef TFORM1_FIELD
    return fields;
}

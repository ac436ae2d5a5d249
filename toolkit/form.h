#pragma once

#include <memory>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/font.h"

namespace toolkit::backend {
class Form;
}

class TControl;

enum class TFormStyle { fsNormal, fsStayOnTop };

// A top-level window. Construction applies only the defaults; the design is read by
// TApplication::CreateForm once the object is complete.
class TForm : public TComponent
{
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const std::u16string& Caption() const { return m_caption; }
    void setCaption(const std::u16string& caption);
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    void setClientSize(int width, int height);
    TFormStyle FormStyle() const { return m_formStyle; }
    void setFormStyle(TFormStyle style);
    TFont& Font() { return m_font; }
    const TFont& Font() const { return m_font; }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;
    void loaded() override;

    // The window's native handle and its controls', made hidden: after OnCreate, by Show at the
    // latest, or earlier while the user answers a dialog of the start (TApplication::CreateForm).
    void createHandle();
    bool HandleAllocated() const { return m_handleAllocated; }
    void Show();
    void Close();
    void doCreate();
    // The native window was closed by the user: closing the main window ends the program.
    void nativeClosed();

    void addControl(TControl* control);
    void removeControl(TControl* control);
    const std::vector<TControl*>& controls() const { return m_controls; }
    toolkit::backend::Form* native() const { return m_native.get(); }

protected:
    const char16_t* className() const override { return u"TForm"; }

private:
    void applyTabOrder();

    std::unique_ptr<toolkit::backend::Form> m_native;
    std::u16string m_caption;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    TFont m_font;
    TNotifyEvent m_onCreate;
    std::vector<TControl*> m_controls;
    std::vector<TControl*> m_tabCycle;
    bool m_tabOrderSet = false;
    bool m_handleAllocated = false;
    bool m_shown = false;
};

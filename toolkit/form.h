#pragma once

#include <memory>

#include "toolkit/component.h"
#include "toolkit/font.h"

namespace toolkit::detail {
struct FormHandle;
}

class TControl;

enum class TFormStyle
{
    fsNormal,
    fsStayOnTop
};

// A top-level window. Construction applies only the defaults; the design is read by
// TApplication::CreateForm once the object is complete.
class TForm : public TComponent
{
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    std::u16string Caption() const;
    void setCaption(const std::u16string& caption);
    int ClientWidth() const;
    int ClientHeight() const;
    void setClientSize(int width, int height);
    TFormStyle FormStyle() const { return m_formStyle; }
    void setFormStyle(TFormStyle style);
    TFont& Font() { return m_font; }
    const TNotifyEvent& OnCreate() const { return m_onCreate; }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;
    void loaded() override;

    // The window's native handle, made after OnCreate (and by Show at the latest).
    void createHandle();
    bool handleAllocated() const;
    void Show();
    void Close();
    void doCreate();

    void addControl(TControl* control);
    const std::vector<TControl*>& controls() const { return m_controls; }
    toolkit::detail::FormHandle& handle() const { return *m_handle; }

protected:
    const char16_t* className() const override { return u"TForm"; }

private:
    void applyTabOrder();

    std::unique_ptr<toolkit::detail::FormHandle> m_handle;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    TFont m_font;
    TNotifyEvent m_onCreate;
    std::vector<TControl*> m_controls;
    std::vector<TControl*> m_tabCycle;
};

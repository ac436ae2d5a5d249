#pragma once

#include "toolkit/component.h"
#include "toolkit/font.h"

namespace toolkit::backend {
class Control;
class Form;
} // namespace toolkit::backend

class TForm;

// A visible control with its place in the parent's client area (pixels at 96 dpi). The control
// holds its own state; its native window, made with its parent's, only shows it.
class TControl : public TComponent
{
public:
    ~TControl() override;

    TForm* Parent() const { return m_parent; }
    void setParent(TForm* parent);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void setBounds(int left, int top, int width, int height);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    int TabOrder() const { return m_tabOrder; }
    void setTabOrder(int order) { m_tabOrder = order; }
    TFont& Font() { return m_font; }
    const TFont& Font() const { return m_font; }
    // True: the control takes its parent's font, now and whenever that changes.
    bool ParentFont() const { return m_parentFont; }
    void setParentFont(bool parentFont);

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

    // The native window; null until its parent's window is made.
    toolkit::backend::Control* native() const { return m_native; }
    // Makes the native window on the parent's and shows the control's state there; called by the
    // parent when it makes its window, and at once for a control added to a window made already.
    void createHandle();
    void parentFontChanged();

protected:
    explicit TControl(TComponent* owner);
    // The kind's native side, kept by the subclass until destroyNative; it gives its window.
    virtual toolkit::backend::Control& createNative(toolkit::backend::Form& parent) = 0;
    virtual void destroyNative() = 0;
    // Shows the state a subclass holds (a caption) on a new native window.
    virtual void showOwnState() { }
    virtual void fontChanged();

private:
    toolkit::backend::Control* m_native = nullptr;
    TForm* m_parent = nullptr;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_parentFont = true;
    int m_tabOrder = -1;
    TFont m_font;
};

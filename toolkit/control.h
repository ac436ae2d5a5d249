#pragma once

#include <memory>

#include "toolkit/component.h"
#include "toolkit/font.h"

namespace toolkit::detail {
struct WidgetHandle;
}

class TForm;

// A visible control with its place in the parent's client area (pixels at 96 dpi).
class TControl : public TComponent
{
public:
    ~TControl() override;

    void setName(const std::u16string& name) override;
    TForm* Parent() const { return m_parent; }
    void setParent(TForm* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setBounds(int left, int top, int width, int height);
    bool Enabled() const;
    void setEnabled(bool enabled);
    bool Visible() const;
    void setVisible(bool visible);
    int TabOrder() const { return m_tabOrder; }
    void setTabOrder(int order) { m_tabOrder = order; }
    TFont& Font() { return m_font; }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

    toolkit::detail::WidgetHandle& handle() const { return *m_handle; }

protected:
    TControl(TComponent* owner, std::unique_ptr<toolkit::detail::WidgetHandle> handle);
    virtual void fontChanged();

private:
    std::unique_ptr<toolkit::detail::WidgetHandle> m_handle;
    TForm* m_parent = nullptr;
    int m_tabOrder = -1;
    TFont m_font;
};

#pragma once

#include <memory>

#include "toolkit/control.h"

class TLabel : public TControl
{
public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;

    const std::u16string& Caption() const { return m_caption; }
    // Setting the text already shown leaves the label untouched: no repaint.
    void setCaption(const std::u16string& caption);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool autoSize);

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

protected:
    const char16_t* className() const override { return u"TLabel"; }
    toolkit::backend::Control& createNative(toolkit::backend::Form& parent) override;
    void destroyNative() override;
    void showOwnState() override;
    void fontChanged() override;

private:
    std::unique_ptr<toolkit::backend::Control> m_window;
    void adjustBounds();

    std::u16string m_caption;
    bool m_autoSize = true;
};

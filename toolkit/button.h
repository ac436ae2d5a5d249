#pragma once

#include <memory>

#include "toolkit/control.h"

class TButton : public TControl
{
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    const std::u16string& Caption() const { return m_caption; }
    void setCaption(const std::u16string& caption);
    const TNotifyEvent& OnClick() const { return m_onClick; }
    void setOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }
    // What a click on the native button does: OnClick, at the dispatch edge.
    void Click();

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

protected:
    const char16_t* className() const override { return u"TButton"; }
    toolkit::backend::Control& createNative(toolkit::backend::Form& parent) override;
    void destroyNative() override;
    void showOwnState() override;

private:
    std::unique_ptr<toolkit::backend::Control> m_window;
    std::u16string m_caption;
    TNotifyEvent m_onClick;
};

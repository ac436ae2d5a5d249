#pragma once

#include "toolkit/control.h"

class TButton : public TControl
{
public:
    explicit TButton(TComponent* owner);

    std::u16string Caption() const;
    void setCaption(const std::u16string& caption);
    const TNotifyEvent& OnClick() const { return m_onClick; }
    void setOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

protected:
    const char16_t* className() const override { return u"TButton"; }

private:
    std::u16string m_caption;
    TNotifyEvent m_onClick;
};

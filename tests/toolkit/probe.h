#pragma once

// A component and a form that write down what the design reader does with them, and when.

#include <string>
#include <vector>

#include "platform/utf.h"
#include "toolkit/application.h"
#include "toolkit/button.h"
#include "toolkit/design.h"
#include "toolkit/form.h"

inline std::vector<std::string>& probeLog()
{
    static std::vector<std::string> log;
    return log;
}

class TProbe : public TComponent
{
public:
    using TComponent::TComponent;
    TProbe* Partner = nullptr;

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override
    {
        if (name == u"Partner") {
            context.reference(value, [this](TComponent* c) {
                Partner = dynamic_cast<TProbe*>(c);
                probeLog().push_back(platform::toUtf8(Name()) + ".Partner=" + platform::toUtf8(c->Name()));
            });
            return;
        }
        probeLog().push_back(platform::toUtf8(Name()) + "." + platform::toUtf8(name));
    }
    void loaded() override { probeLog().push_back(platform::toUtf8(Name()) + " loaded"); }
};

inline void registerProbe()
{
    registerComponentClass(u"TProbe", [](TComponent* owner) { return new TProbe(owner); });
}

inline FormDesign probeDesign(const char16_t* handler = u"BtnClick", const char16_t* lastComponent = u"Btn")
{
    return FormDesign {
        u"TProbeForm",
        u"ProbeForm",
        { { u"Caption", std::u16string(u"Probe") }, { u"OnCreate", DesignHandler { u"FormCreate" } } },
        {
            { u"TProbe", u"P1", { { u"Tag", std::int64_t { 1 } }, { u"Partner", DesignReference { u"P2" } } } },
            { u"TProbe", u"P2", { { u"Partner", DesignReference { u"P1" } }, { u"Tag", std::int64_t { 2 } } } },
            { u"TButton", lastComponent,
                { { u"Caption", std::u16string(u"运行") }, { u"OnClick", DesignHandler { handler } } } },
        },
    };
}

class TProbeForm : public TForm
{
public:
    using TForm::TForm;
    TProbe* P1 = nullptr;
    TProbe* P2 = nullptr;
    TButton* Btn = nullptr;

    void FormCreate(TObject*)
    {
        probeLog().push_back("OnCreate");
        if (P1->Partner != P2 || P2->Partner != P1)
            probeLog().push_back("references unresolved at OnCreate");
    }
    void BtnClick(TObject*) { probeLog().push_back("click"); }

    static FormDesign& designInUse()
    {
        static FormDesign design = probeDesign();
        return design;
    }
    static const FormDesign& Design() { return designInUse(); }
    static const std::vector<PublishedMethod<TProbeForm>>& PublishedMethods()
    {
        static const std::vector<PublishedMethod<TProbeForm>> methods = {
            { u"FormCreate", &TProbeForm::FormCreate },
            { u"BtnClick", &TProbeForm::BtnClick },
        };
        return methods;
    }
    static const std::vector<PublishedField<TProbeForm>>& PublishedFields()
    {
        static const std::vector<PublishedField<TProbeForm>> fields = {
            { u"P1", assignPublishedField<&TProbeForm::P1> },
            { u"P2", assignPublishedField<&TProbeForm::P2> },
            { u"Btn", assignPublishedField<&TProbeForm::Btn> },
        };
        return fields;
    }
};

#include "toolkit/design.h"

#include <map>

#include "platform/exceptions.h"
#include "toolkit/control.h"
#include "toolkit/font.h"
#include "toolkit/form.h"
#include "toolkit/classes.h"

namespace {

std::map<std::u16string, ComponentFactory, std::less<>>& componentClasses()
{
    // Built in here rather than by static registrars, which a static library's link would drop.
    static std::map<std::u16string, ComponentFactory, std::less<>> classes = toolkitComponentClasses();
    return classes;
}

[[noreturn]] void invalidValue(std::u16string_view property)
{
    throw Exception(u"Invalid property value of " + std::u16string(property));
}

} // namespace

DesignContext::DesignContext(MethodResolver resolver)
    : m_resolver(std::move(resolver))
{
}

TNotifyEvent DesignContext::handler(const DesignValue& value) const
{
    const auto* bound = std::get_if<DesignHandler>(&value);
    if (!bound)
        invalidValue(u"an event");
    TNotifyEvent event = m_resolver(bound->method);
    if (!event)
        throw Exception(u"Method " + bound->method + u" not found");
    return event;
}

void DesignContext::reference(const DesignValue& value, std::function<void(TComponent*)> assign)
{
    const auto* ref = std::get_if<DesignReference>(&value);
    if (!ref)
        invalidValue(u"a reference");
    m_fixups.emplace_back(ref->component, std::move(assign));
}

void DesignContext::addComponent(TComponent* component)
{
    m_components.push_back(component);
}

void DesignContext::resolveReferences()
{
    for (auto& [name, assign] : m_fixups) {
        TComponent* target = nullptr;
        for (TComponent* component : m_components)
            if (component->Name() == name)
                target = component;
        if (!target)
            throw Exception(u"Component " + name + u" not found");
        assign(target);
    }
    m_fixups.clear();
}

std::int64_t designInt(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<std::int64_t>(&value))
        return *v;
    invalidValue(property);
}

bool designBool(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<bool>(&value))
        return *v;
    invalidValue(property);
}

const std::u16string& designText(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<std::u16string>(&value))
        return *v;
    invalidValue(property);
}

const std::u16string& designIdent(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<DesignIdent>(&value))
        return v->name;
    invalidValue(property);
}

const std::vector<std::u16string>& designStrings(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<std::vector<std::u16string>>(&value))
        return *v;
    invalidValue(property);
}

const std::vector<DesignItem>& designItems(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<std::vector<DesignItem>>(&value))
        return *v;
    invalidValue(property);
}

TColor designColor(const DesignValue& value, std::u16string_view property)
{
    if (const auto* v = std::get_if<std::int64_t>(&value))
        return static_cast<TColor>(*v);
    static const std::pair<std::u16string_view, TColor> names[] = {
        { u"clBlue", clBlue },
        { u"clRed", clRed },
        { u"clWindowText", clWindowText },
        { u"clBtnFace", clBtnFace },
    };
    const std::u16string& ident = designIdent(value, property);
    for (const auto& [name, color] : names)
        if (name == ident)
            return color;
    invalidValue(property);
}

bool designSetHas(const DesignValue& value, std::u16string_view property, std::u16string_view member)
{
    for (const auto& item : designStrings(value, property))
        if (item == member)
            return true;
    return false;
}

bool applyFontProperty(TFont& font, std::u16string_view name, const DesignValue& value)
{
    if (name == u"Font.Name")
        font.setName(designText(value, name));
    else if (name == u"Font.Height")
        font.setHeight(static_cast<int>(designInt(value, name)));
    else if (name == u"Font.Color")
        font.setColor(designColor(value, name));
    else if (name == u"Font.Style")
        font.setBold(designSetHas(value, name, u"fsBold"));
    else if (name == u"Font.Charset")
        ; // one character set serves every text here
    else
        return false;
    return true;
}

void unknownProperty(std::u16string_view className, std::u16string_view property)
{
    throw Exception(u"Property " + std::u16string(property) + u" does not exist in " + std::u16string(className));
}

void registerComponentClass(std::u16string className, ComponentFactory factory)
{
    componentClasses()[std::move(className)] = std::move(factory);
}

void readFormDesign(TForm& form, const FormDesign& design, const DesignContext::MethodResolver& resolveMethod,
    const FieldBinder& bindField, const std::function<void()>& read)
{
    DesignContext context(resolveMethod);
    form.beginLoading();
    form.setName(design.name);
    for (const auto& property : design.properties)
        form.setProperty(property.name, property.value, context);

    std::vector<TComponent*> created;
    for (const auto& component : design.components) {
        const auto factory = componentClasses().find(component.className);
        if (factory == componentClasses().end())
            throw Exception(u"Class " + component.className + u" not found");
        TComponent* instance = factory->second(&form);
        instance->beginLoading();
        created.push_back(instance);
        context.addComponent(instance);
        instance->setName(component.name);
        if (auto* control = dynamic_cast<TControl*>(instance))
            control->setParent(&form);
        bindField(component.name, instance);
        for (const auto& property : component.properties)
            instance->setProperty(property.name, property.value, context);
    }
    context.resolveReferences();
    if (read)
        read();

    form.endLoading();
    form.loaded();
    for (TComponent* instance : created) {
        instance->endLoading();
        instance->loaded();
    }
    form.doCreate();
}

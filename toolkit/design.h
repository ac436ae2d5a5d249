#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/object.h"

class TComponent;
class TForm;

// A window's design as data: the form's stored settings, then its components in creation order,
// each with its settings in stored order. Settings not listed keep the component's defaults.
struct DesignIdent
{
    std::u16string name; // an enumeration or colour identifier: fsNormal, clBtnFace, ...
};
struct DesignHandler
{
    std::u16string method; // a published method of the form class, bound by name
};
struct DesignReference
{
    std::u16string component; // another component of the design, resolved after all are read
};
struct DesignProperty;
struct DesignItem
{
    std::vector<DesignProperty> properties; // one item of a collection (a grid column)
};
using DesignValue = std::variant<std::int64_t, bool, std::u16string, DesignIdent, DesignHandler, DesignReference,
    std::vector<std::u16string>, std::vector<DesignItem>>;
struct DesignProperty
{
    std::u16string name; // "Caption", "Font.Height", ...
    DesignValue value;
};
struct ComponentDesign
{
    std::u16string className;
    std::u16string name;
    std::vector<DesignProperty> properties;
};
struct FormDesign
{
    std::u16string className;
    std::u16string name;
    std::vector<DesignProperty> properties;
    std::vector<ComponentDesign> components;
};

// What a component needs from the reader while it takes its settings.
class DesignContext
{
public:
    using MethodResolver = std::function<TNotifyEvent(std::u16string_view method)>;

    explicit DesignContext(MethodResolver resolver);

    // Throws when the form class publishes no method of that name.
    TNotifyEvent handler(const DesignValue& value) const;
    // Runs `assign` with the named component once every component has been read.
    void reference(const DesignValue& value, std::function<void(TComponent*)> assign);

    // Reader side.
    void addComponent(TComponent* component);
    void resolveReferences();

private:
    MethodResolver m_resolver;
    std::vector<TComponent*> m_components;
    std::vector<std::pair<std::u16string, std::function<void(TComponent*)>>> m_fixups;
};

// Value accessors that fail loudly on a value of the wrong kind.
std::int64_t designInt(const DesignValue& value, std::u16string_view property);
bool designBool(const DesignValue& value, std::u16string_view property);
const std::u16string& designText(const DesignValue& value, std::u16string_view property);
const std::u16string& designIdent(const DesignValue& value, std::u16string_view property);
const std::vector<std::u16string>& designStrings(const DesignValue& value, std::u16string_view property);
const std::vector<DesignItem>& designItems(const DesignValue& value, std::u16string_view property);
TColor designColor(const DesignValue& value, std::u16string_view property);
bool designSetHas(const DesignValue& value, std::u16string_view property, std::u16string_view member);
class TFont;
// A "Font.*" setting; false for any other name.
bool applyFontProperty(TFont& font, std::u16string_view name, const DesignValue& value);
[[noreturn]] void unknownProperty(std::u16string_view className, std::u16string_view property);

// The published surface of a form class, read by TApplication::CreateForm.
template <class F> struct PublishedMethod
{
    std::u16string_view name;
    void (F::*method)(TObject* Sender);
};
template <class F> struct PublishedField
{
    std::u16string_view name;
    bool (*assign)(F& form, TComponent* component); // false when the component is of another class
};
template <auto Member, class F> bool assignPublishedField(F& form, TComponent* component)
{
    using Target = std::remove_pointer_t<std::remove_reference_t<decltype(form.*Member)>>;
    auto* typed = dynamic_cast<Target*>(component);
    if (!typed)
        return false;
    form.*Member = typed;
    return true;
}

using FieldBinder = std::function<void(std::u16string_view name, TComponent* component)>;

// Reads `design` into the constructed form: its settings, the components in order, references,
// `read` (a check of what was bound, say), finishing steps in design order, then OnCreate.
void readFormDesign(TForm& form, const FormDesign& design, const DesignContext::MethodResolver& resolveMethod,
    const FieldBinder& bindField, const std::function<void()>& read = {});

// Component classes the reader can create, by class name.
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;
void registerComponentClass(std::u16string className, ComponentFactory factory);

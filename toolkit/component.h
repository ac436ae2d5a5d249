#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/design.h"
#include "toolkit/object.h"

// A named part of a design. The owner destroys what it owns, in reverse order of creation.
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::u16string& Name() const { return m_name; }
    virtual void setName(const std::u16string& name);
    TComponent* Owner() const { return m_owner; }
    const std::vector<TComponent*>& Components() const { return m_components; }
    bool loading() const { return m_loading; }

    // Design reading: one stored setting. Unknown names throw.
    virtual void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context);
    // The finishing step, run once all components of the design are read and resolved.
    virtual void loaded();

    void beginLoading() { m_loading = true; }
    void endLoading() { m_loading = false; }

protected:
    void destroyComponents();
    virtual const char16_t* className() const { return u"TComponent"; }

private:
    void removeComponent(TComponent* component);

    TComponent* m_owner;
    std::u16string m_name;
    std::vector<TComponent*> m_components;
    bool m_loading = false;
};

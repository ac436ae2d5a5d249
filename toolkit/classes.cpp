#include "toolkit/classes.h"

#include "toolkit/button.h"
#include "toolkit/data.h"
#include "toolkit/grid.h"
#include "toolkit/label.h"
#include "toolkit/timer.h"

namespace {
template <class T> ComponentFactory factory()
{
    return [](TComponent* owner) -> TComponent* { return new T(owner); };
}
} // namespace

std::map<std::u16string, ComponentFactory, std::less<>> toolkitComponentClasses()
{
    return {
        { u"TButton", factory<TButton>() },
        { u"TLabel", factory<TLabel>() },
        { u"TTimer", factory<TTimer>() },
        { u"TDBGrid", factory<TDBGrid>() },
        { u"TADOConnection", factory<TADOConnection>() },
        { u"TADOQuery", factory<TADOQuery>() },
        { u"TDataSource", factory<TDataSource>() },
    };
}

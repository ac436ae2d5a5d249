#pragma once

// The program's own window as its design lays it out (app/form1_design.cpp), without the data
// components: no data source is needed to see how it is shown.

#include <map>
#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/label.h"

class ProgramWindow
{
public:
    ProgramWindow();

    TForm& form() { return m_form; }
    // Showing the zero reading.
    TLabel& reading() const { return component<TLabel>(u"L1"); }
    TDBGrid& grid() const { return component<TDBGrid>(u"DBGrid1"); }
    TButton& button(const std::u16string& name) const { return component<TButton>(name); }
    // In creation order.
    std::vector<TButton*> buttons() const;

private:
    template <class C> C& component(const std::u16string& name) const
    {
        return dynamic_cast<C&>(*m_components.at(name));
    }

    TForm m_form { nullptr };
    std::map<std::u16string, TComponent*> m_components;
};

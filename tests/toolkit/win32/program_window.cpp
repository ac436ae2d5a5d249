#include "program_window.h"

#include "app/time.h"

ProgramWindow::ProgramWindow()
{
    FormDesign design = TForm1::Design();
    std::erase_if(design.components, [](const ComponentDesign& component) {
        return component.className != u"TButton" && component.className != u"TLabel"
            && component.className != u"TDBGrid";
    });
    for (ComponentDesign& component : design.components)
        std::erase_if(component.properties, [](const DesignProperty& p) { return p.name == u"DataSource"; });
    readFormDesign(
        m_form, design, [](std::u16string_view) -> TNotifyEvent { return [](TObject*) {}; },
        [this](std::u16string_view name, TComponent* component) { m_components[std::u16string(name)] = component; });
    reading().setCaption(stopwatch::kZeroReading);
}

std::vector<TButton*> ProgramWindow::buttons() const
{
    std::vector<TButton*> found;
    for (TComponent* component : m_form.Components())
        if (auto* button = dynamic_cast<TButton*>(component))
            found.push_back(button);
    return found;
}

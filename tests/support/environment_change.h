#pragma once

// Environment variables and the current folder changed for a fixture's life, then put back.

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

class EnvironmentChange
{
public:
    EnvironmentChange() = default;
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;
    ~EnvironmentChange()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!m_folder.empty() && chdir(m_folder.c_str()) != 0)
            std::abort();
    }

    // Sets the variable; null unsets it.
    void set(const std::string& name, const char* value)
    {
        if (m_saved.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::string& value) { set(name, value.c_str()); }

    void setCurrentFolder(const std::string& folder)
    {
        if (m_folder.empty()) {
            char* current = getcwd(nullptr, 0);
            m_folder = current ? current : "/";
            std::free(current);
        }
        if (chdir(folder.c_str()) != 0)
            throw std::runtime_error("cannot change to " + folder);
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
    std::string m_folder;
};

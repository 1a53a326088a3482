// The pair a command's evaluation answers: accessibility (3 enabled, 2
// disabled, 1 the host's own answer passed through, 0 the lowest value) and
// switchability (0 no on/off mark, 1 shown pressed, 2 shown not pressed);
// with it, for a disabled command, what its rule found missing.
#pragma once

#include <string>

struct CommandState {
    int accessibility = 2;
    int switchability = 0;
    // The first requirement of the rule that does not hold; empty when the
    // command is enabled or its rule names nothing.
    std::string missing = {};

    static constexpr int Enabled = 3;
    static constexpr int Disabled = 2;
    static constexpr int HostAnswer = 1;
    static constexpr int Pressed = 1;
    static constexpr int NotPressed = 2;

    bool enabled() const { return accessibility == Enabled; }
    // The pair alone: what the host's menus show.
    bool operator==(const CommandState& other) const
    {
        return accessibility == other.accessibility && switchability == other.switchability;
    }
};

// The requirements of one evaluation rule, tested in the rule's order: each
// answers whether it holds, and the first that does not is kept as the cause.
class CommandRequirements {
public:
    bool operator()(bool holds, std::string missing)
    {
        if (!holds && m_missing.empty()) m_missing = std::move(missing);
        return holds;
    }
    const std::string& missing() const { return m_missing; }

private:
    std::string m_missing;
};

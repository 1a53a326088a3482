// The pair a command's evaluation answers: accessibility (3 enabled, 2
// disabled, 1 the host's own answer passed through, 0 the lowest value) and
// switchability (0 no on/off mark, 1 shown pressed, 2 shown not pressed).
#pragma once

struct CommandState {
    int accessibility = 2;
    int switchability = 0;

    static constexpr int Enabled = 3;
    static constexpr int Disabled = 2;
    static constexpr int HostAnswer = 1;
    static constexpr int Pressed = 1;
    static constexpr int NotPressed = 2;

    bool enabled() const { return accessibility == Enabled; }
    bool operator==(const CommandState&) const = default;
};

#pragma once

namespace kolmeri::reseau
{
    /** The link leader (placeholder until the link is built). */
    class Chef final
    {
    public:
        Chef() = default;
    };
}

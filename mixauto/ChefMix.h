#pragma once

class JaugeronProcessor;

/** The auto-mix engine: owned by the processor, built last and deleted first. Not built yet:
    the processor keeps its place empty. */
class ChefMix final
{
public:
    explicit ChefMix (JaugeronProcessor&) {}
};

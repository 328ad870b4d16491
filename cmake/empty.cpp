// Placeholder so that a layer without sources of one kind still builds.

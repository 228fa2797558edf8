// The figure cache's own link between its files.
#ifndef FIGCACHE_INTERNAL_H
#define FIGCACHE_INTERNAL_H

// Makes PS_exec2cache the page operators' answer to .exec2cache.
void Figcache_InstallSeam(void);

#endif

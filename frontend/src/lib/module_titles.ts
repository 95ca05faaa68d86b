// How a list names a module: by its title, with its short name beside it only where another
// module of the list bears the same title. The key is the module file's path and is never
// shown to the reader.
import type { InstalledModule } from './commands/modules';

// The short name that tells `module` apart from a namesake in `modules`, else "".
export function namesake_short_name(module: InstalledModule, modules: readonly InstalledModule[]): string {
  const twin = modules.some((other) => other.key !== module.key && other.metadata.title === module.metadata.title);
  return twin ? module.metadata.short_name || module.metadata.id : '';
}

// The title alone, or the title and the telling short name as one line of a list of choices.
export function module_list_name(module: InstalledModule, modules: readonly InstalledModule[]): string {
  const short = namesake_short_name(module, modules);
  return short ? `${module.metadata.title} (${short})` : module.metadata.title;
}

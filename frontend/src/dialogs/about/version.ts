// The front end's own version text, the one the program's package carries.
import { version } from '../../../package.json';

export const product_version = version.trim();

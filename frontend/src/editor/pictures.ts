// Pictures in notes are stored inside the note as data addresses, so their size is bounded.
export const picture_limit = 4 * 1024 * 1024;
export const note_limit = 16 * 1024 * 1024;
export const picture_kinds = ['image/png', 'image/jpeg', 'image/webp'];

export const refused_picture_text = 'Choose a PNG, JPEG or WebP picture under four megabytes.';
export const too_large_text = 'This picture would make the note too large. Put it in a separate note or use a smaller picture.';

export const acceptable_picture = (file: { type: string; size: number }) => picture_kinds.includes(file.type) && file.size <= picture_limit;

// Whether a picture of this data address still fits into the note, with room for its markup.
export function fits_note(html: string, address: string): boolean {
  return new TextEncoder().encode(html).length + address.length + 1024 < note_limit;
}

export function read_data_address(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'The picture could not be read.');
    reader.readAsDataURL(file);
  });
}

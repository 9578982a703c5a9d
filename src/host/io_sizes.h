/* The sizes of the file reads and writes of the hosts with memory to spare,
 * in plain C, so that the floor of the design (bench/floor_copy.c) reads
 * and writes as the program does. */
#pragma once

/* Reads and writes of 1 MiB cost the kernel about what a plain block copy
 * does. Every write but a file's last is exactly one block at a multiple of
 * the block size in the file (the write unit), so that the kernel caches
 * the file in large pieces and never takes a page up twice. */
#define TAVRO_IO_BLOCK_SIZE (1024u * 1024u)
/* Beyond a whole block, the output buffer's room for what the passes write
 * before they stop to make room; far more than they need. */
#define TAVRO_IO_OUTPUT_ROOM (64u * 1024u)
/* The text one pass hands to the next is read again at once: a buffer that
 * stays in the processor's cache between the two. */
#define TAVRO_IO_TEXT_SIZE (256u * 1024u)
/* The buffers are aligned like the kernel's own page cache, so that the
 * copies between the two run on aligned memory at both ends. */
#define TAVRO_IO_PAGE_ALIGNMENT 4096
/* A new file gets room on the disk before it is written when it will hold
 * at least this many bytes: below that the two extra calls (before and at
 * close) cost more than the file system's own allocation of a few blocks. */
#define TAVRO_IO_RESERVE_MIN (1024u * 1024u)
